<#
.SYNOPSIS
    Installs, upgrades, verifies or removes Kavoru Gateway from an extracted installer package.

.DESCRIPTION
    The Kavoru installer extracts its package into a private staging folder and runs this
    script from <staging>\content\bootstrap with one action:

      Verify     checks every payload file against payload-manifest.sha256 beside this script.
      Install    verifies the payload, copies it into -InstallDirectory, places the installer
                 as Uninstall.exe, writes MANIFEST-SHA256.txt, registers the installation for
                 "Apps & features" and, with -GatewayConfiguration, applies the configuration
                 request that waits on standard input.
      Uninstall  removes the files an installation placed, unless they changed since, and the
                 registration. Configuration and logs under %ProgramData%\Kavoru\Gateway stay.

    Progress goes to standard output line by line; a failure ends with one "ERROR: " line on
    standard error and one of these exit codes:
      1 unexpected failure            4 files or registration could not be placed
      2 invalid parameters            5 configuration input refused or not applied
      3 payload verification failed   6 installation not recognised or not removable

.NOTES
    Paths may arrive in the extended-length form (\\?\C:\...). Only System.IO is used on them:
    the PowerShell file-system cmdlets do not accept that form everywhere.
#>
[CmdletBinding()]
param(
    [Parameter(Mandatory = $true)]
    [ValidateSet('Install', 'Uninstall', 'Verify', IgnoreCase = $false)]
    [string] $Action,

    [Parameter(Mandatory = $true)]
    [ValidateSet('gateway', 'server', 'access')]
    [string] $Role,

    [Parameter(Mandatory = $true)]
    [string] $Payload,

    [string] $InstallDirectory,

    [string] $InstallerExecutable,

    [switch] $GatewayConfiguration,

    [switch] $RequireInstallationPreset
)

Set-StrictMode -Version 3.0
$ErrorActionPreference = 'Stop'
# Every command the script calls comes from PowerShell's own modules, loaded by full path before
# the first of them runs. With auto-loading on, a module of the account's own module folder that
# exports the same name (New-Object, say) would be loaded first, and the script runs elevated.
$PSModuleAutoLoadingPreference = 'None'
foreach ($module in 'Microsoft.PowerShell.Utility', 'Microsoft.PowerShell.Management') {
    Import-Module -Name ([System.IO.Path]::Combine($PSHOME, 'Modules', $module, "$module.psd1"))
}

$ExitFailure = 1
$ExitInvalidParameters = 2
$ExitPayloadVerification = 3
$ExitInstallation = 4
$ExitConfiguration = 5
$ExitUninstallation = 6

$InstalledManifestName = 'MANIFEST-SHA256.txt'
$InstallJournalName = 'KAVORU-SETUP-JOURNAL.txt'
$InstallJournalHeader = 'Kavoru setup journal 1'
# How long the gateway program may take to apply a configuration.
$GatewayApplyTimeoutSeconds = 60
$UninstallerName = 'Uninstall.exe'
$PresetFileName = 'installation-preset.json'
# The installer sends at most this much; anything longer did not come from it.
$MaxConfigurationInputBytes = 16384

$script:FailureExitCode = $ExitFailure
$Utf8 = New-Object System.Text.UTF8Encoding($false)

# --- output and failure -------------------------------------------------------------------

function Write-Log([string] $Message) {
    [Console]::Out.WriteLine($Message)
}

function Stop-WithFailure([int] $ExitCode, [string] $Message) {
    $script:FailureExitCode = $ExitCode
    throw $Message
}

# --- paths and digests --------------------------------------------------------------------

function Test-AbsoluteLocalPath([string] $Path) {
    return $Path -match '^(\\\\\?\\)?[A-Za-z]:\\'
}

# A manifest path must stay below the folder it is relative to.
function Test-SafeRelativePath([string] $Path) {
    if ([string]::IsNullOrEmpty($Path) -or $Path.Contains('\') -or $Path.Contains(':')) { return $false }
    foreach ($component in $Path.Split('/')) {
        if ($component -eq '' -or $component -eq '.' -or $component -eq '..') { return $false }
    }
    return $true
}

# The platform's separator is "\" on Windows; the script's tests run it where it is "/".
function Join-RelativePath([string] $Root, [string] $Relative) {
    return [System.IO.Path]::Combine($Root, $Relative.Replace('/', [string] [System.IO.Path]::DirectorySeparatorChar))
}

function Get-FileSha256([string] $Path) {
    $stream = [System.IO.File]::Open($Path, 'Open', 'Read', 'Read')
    try {
        $sha256 = [System.Security.Cryptography.SHA256]::Create()
        try {
            $digest = $sha256.ComputeHash($stream)
        } finally {
            $sha256.Dispose()
        }
    } finally {
        $stream.Dispose()
    }
    return [System.BitConverter]::ToString($digest).Replace('-', '')
}

# Lines of "<64 uppercase hex digits>  <relative path>"; returns the entries in file order.
function Read-Manifest([string] $Path, [string] $What, [int] $ExitCode) {
    $entries = New-Object System.Collections.Generic.List[object]
    $seen = New-Object 'System.Collections.Generic.HashSet[string]' ([System.StringComparer]::OrdinalIgnoreCase)
    $lineNumber = 0
    foreach ($line in [System.IO.File]::ReadAllLines($Path, $Utf8)) {
        $lineNumber++
        $match = [regex]::Match($line, '^([0-9A-F]{64})  (.+)$')
        if (-not $match.Success -or -not (Test-SafeRelativePath $match.Groups[2].Value) -or
            -not $seen.Add($match.Groups[2].Value)) {
            Stop-WithFailure $ExitCode "$What line $lineNumber is malformed"
        }
        $entries.Add([pscustomobject]@{ Digest = $match.Groups[1].Value; Path = $match.Groups[2].Value })
    }
    return , $entries
}

function Write-Manifest([string] $Path, $Entries) {
    $text = New-Object System.Text.StringBuilder
    foreach ($entry in $Entries) {
        [void] $text.Append($entry.Digest).Append('  ').Append($entry.Path).Append("`r`n")
    }
    # Written beside the target, flushed to the disk, then put in its place in one step
    # (ReplaceFileW), so that neither a failed write nor a crash leaves the installation without
    # a whole manifest.
    $temporary = $Path + '.new'
    $bytes = $Utf8.GetBytes($text.ToString())
    $stream = New-Object System.IO.FileStream($temporary, 'Create', 'Write', 'None', 4096, 'WriteThrough')
    try {
        $stream.Write($bytes, 0, $bytes.Length)
        $stream.Flush($true)
    } finally {
        $stream.Dispose()
    }
    if ([System.IO.File]::Exists($Path)) {
        # PowerShell hands $null to a string parameter as "", which Replace refuses as a backup
        # path: [NullString] is the null it passes through.
        [System.IO.File]::Replace($temporary, $Path, [NullString]::Value)
    } else {
        [System.IO.File]::Move($temporary, $Path)
    }
}

function Get-RelativeFiles([string] $Root) {
    $prefixLength = $Root.TrimEnd('\').Length + 1
    $files = New-Object System.Collections.Generic.List[string]
    foreach ($file in [System.IO.Directory]::EnumerateFiles($Root, '*', 'AllDirectories')) {
        $files.Add($file.Substring($prefixLength).Replace('\', '/'))
    }
    return , $files
}

# The relative path of the first link, junction or other reparse point below $Root (never
# entered), or $null when there is none.
function Find-ReparsePoint([string] $Root, [string] $Prefix = '') {
    foreach ($entry in (New-Object System.IO.DirectoryInfo $Root).EnumerateFileSystemInfos()) {
        $relative = $Prefix + $entry.Name
        if (($entry.Attributes -band [System.IO.FileAttributes]::ReparsePoint) -ne 0) { return $relative }
        if ($entry -is [System.IO.DirectoryInfo]) {
            $found = Find-ReparsePoint $entry.FullName ($relative + '/')
            if ($null -ne $found) { return $found }
        }
    }
    return $null
}

# The relative path of $Relative, or of a folder on its way below $Root, when that is a link,
# junction or other reparse point; $null when none is (what does not exist yet is none). Asked again
# right before each entry is copied, saved or removed: a link made after an earlier look would lead
# the act out of the installation.
function Find-ReparsePointOnTheWay([string] $Root, [string] $Relative) {
    $path = $Root
    $walked = ''
    foreach ($component in $Relative.Split('/')) {
        $path = [System.IO.Path]::Combine($path, $component)
        $walked = if ($walked -eq '') { $component } else { "$walked/$component" }
        # FileInfo reads the entry itself, also a folder's or a link's, never what a link leads to;
        # -1 when nothing is there.
        $attributes = [int] (New-Object System.IO.FileInfo $path).Attributes
        if ($attributes -eq -1) { return $null }
        if (($attributes -band [int] [System.IO.FileAttributes]::ReparsePoint) -ne 0) { return $walked }
    }
    return $null
}

# Refuses, before an entry below the install folder is acted on, when it or a folder on its way is
# a reparse point.
function Assert-NoReparsePointOnTheWay([string] $Root, [string] $Relative) {
    $link = Find-ReparsePointOnTheWay $Root $Relative
    if ($null -eq $link) { return }
    if ($Action -ceq 'Uninstall') {
        Stop-WithFailure $ExitUninstallation "Refusing to uninstall through a reparse point: $link"
    }
    Stop-WithFailure $ExitInstallation "Refusing to install through a reparse point: $link"
}

function Test-FolderHasEntries([string] $Path) {
    # The enumerator holds the folder open until it is disposed: a folder removed while it is still
    # open stays until the handle goes (whenever the collector gets to it), and a folder made again
    # at its path in that time vanishes with it.
    $entries = [System.IO.Directory]::EnumerateFileSystemEntries($Path).GetEnumerator()
    try {
        return $entries.MoveNext()
    } finally {
        $entries.Dispose()
    }
}

# --- install journal ----------------------------------------------------------------------

# A first installation keeps this record in the install folder while it works, so that a run cut
# off at any moment (power cut, reboot, a deployment tool ending the process tree) leaves a folder
# that the next run recognises as its own unfinished work instead of refusing it as somebody
# else's. It is written and flushed before anything else changes in the folder, names every file
# and folder the run may create there, and goes only once the installation is complete. An
# upgrade and an uninstallation need none: the installed manifest is their record.
function New-InstallJournal([string[]] $Files, [bool] $CreatedFolder) {
    $folders = New-Object System.Collections.Generic.List[string]
    $seen = New-Object 'System.Collections.Generic.HashSet[string]' ([System.StringComparer]::OrdinalIgnoreCase)
    foreach ($file in $Files) {
        for ($slash = $file.IndexOf('/'); $slash -ge 0; $slash = $file.IndexOf('/', $slash + 1)) {
            $folder = $file.Substring(0, $slash)
            if ($seen.Add($folder)) { $folders.Add($folder) }
        }
    }
    return [pscustomobject]@{ CreatedFolder = $CreatedFolder; Folders = @($folders); Files = @($Files) }
}

function Write-InstallJournal($Product, [string] $Target, $Journal) {
    $text = New-Object System.Text.StringBuilder
    [void] $text.Append($InstallJournalHeader).Append("`r`n")
    [void] $text.Append('Product: ').Append($Product.uninstallKey).Append("`r`n")
    [void] $text.Append('Directory: ').Append($Target).Append("`r`n")
    [void] $text.Append('Created folder: ').Append($(if ($Journal.CreatedFolder) { 'yes' } else { 'no' })).Append("`r`n")
    foreach ($folder in $Journal.Folders) { [void] $text.Append('Folder: ').Append($folder).Append("`r`n") }
    foreach ($file in $Journal.Files) { [void] $text.Append('File: ').Append($file).Append("`r`n") }
    # One write, flushed: nothing else is placed until the whole journal is on the disk.
    $bytes = $Utf8.GetBytes($text.ToString())
    $path = [System.IO.Path]::Combine($Target, $InstallJournalName)
    Assert-NoReparsePointOnTheWay $Target $InstallJournalName
    $stream = New-Object System.IO.FileStream($path, 'Create', 'Write', 'None', 4096, 'WriteThrough')
    try {
        $stream.Write($bytes, 0, $bytes.Length)
        $stream.Flush($true)
    } finally {
        $stream.Dispose()
    }
}

# The journal of an unfinished first installation of this product in $Target, when the folder holds
# a journal and nothing that the journal does not name (links and junctions are never named);
# otherwise $null.
function Read-UnfinishedInstallation($Product, [string] $Target) {
    $path = [System.IO.Path]::Combine($Target, $InstallJournalName)
    if (-not [System.IO.File]::Exists($path) -or $null -ne (Find-ReparsePoint $Target)) { return $null }
    $text = [System.IO.File]::ReadAllText($path, $Utf8)
    # Only whole lines count: a journal cut off while it was written named nothing that exists yet.
    $lines = $text.Substring(0, $text.LastIndexOf("`n") + 1).Split("`n")
    $files = New-Object 'System.Collections.Generic.HashSet[string]' ([System.StringComparer]::OrdinalIgnoreCase)
    $folders = New-Object 'System.Collections.Generic.HashSet[string]' ([System.StringComparer]::OrdinalIgnoreCase)
    [void] $files.Add($InstallJournalName)
    $journal = [pscustomobject]@{
        CreatedFolder = $false
        Folders = (New-Object System.Collections.Generic.List[string])
        Files = (New-Object System.Collections.Generic.List[string])
    }
    $named = $false
    for ($number = 0; $number -lt $lines.Length - 1; $number++) {
        $line = $lines[$number].TrimEnd("`r")
        if ($number -eq 0) {
            if ($line -cne $InstallJournalHeader) { return $null }
        } elseif ($line.StartsWith('Product: ', 'Ordinal')) {
            if ($line.Substring(9) -cne $Product.uninstallKey) { return $null }
            $named = $true
        } elseif ($line.StartsWith('Directory: ', 'Ordinal')) {
            # For the administrator who finds the file: the folder may be reached by another spelling.
        } elseif ($line.StartsWith('Created folder: ', 'Ordinal')) {
            $journal.CreatedFolder = $line.Substring(16) -ceq 'yes'
        } elseif ($line.StartsWith('Folder: ', 'Ordinal') -and (Test-SafeRelativePath $line.Substring(8))) {
            $journal.Folders.Add($line.Substring(8))
            [void] $folders.Add($line.Substring(8))
        } elseif ($line.StartsWith('File: ', 'Ordinal') -and (Test-SafeRelativePath $line.Substring(6))) {
            $journal.Files.Add($line.Substring(6))
            [void] $files.Add($line.Substring(6))
        } else {
            return $null
        }
    }
    if (-not $named) { return $null }
    foreach ($file in (Get-RelativeFiles $Target)) {
        if (-not $files.Contains($file)) { return $null }
    }
    $prefixLength = $Target.TrimEnd('\').Length + 1
    foreach ($folder in [System.IO.Directory]::EnumerateDirectories($Target, '*', 'AllDirectories')) {
        if (-not $folders.Contains($folder.Substring($prefixLength).Replace('\', '/'))) { return $null }
    }
    return $journal
}

# Removes what the journal names: its files, its folders deepest first when they are empty, the
# journal itself, and the install folder when the installation created it and it is empty. What is
# already gone is skipped, so it also serves a run that failed before it placed everything.
function Remove-JournaledInstallation([string] $Target, $Journal) {
    foreach ($file in $Journal.Files) {
        $path = Join-RelativePath $Target $file
        Assert-NoReparsePointOnTheWay $Target $file
        if ([System.IO.File]::Exists($path)) { [System.IO.File]::Delete($path) }
    }
    foreach ($folder in ($Journal.Folders | Sort-Object -Property Length -Descending)) {
        $path = Join-RelativePath $Target $folder
        Assert-NoReparsePointOnTheWay $Target $folder
        if ([System.IO.Directory]::Exists($path) -and -not (Test-FolderHasEntries $path)) {
            [System.IO.Directory]::Delete($path)
        }
    }
    Remove-InstallJournal $Target
    if ($Journal.CreatedFolder -and [System.IO.Directory]::Exists($Target) -and -not (Test-FolderHasEntries $Target)) {
        [System.IO.Directory]::Delete($Target)
    }
}

# Removes the journal once the installation is complete; nothing when there is none.
function Remove-InstallJournal([string] $Target) {
    $path = [System.IO.Path]::Combine($Target, $InstallJournalName)
    Assert-NoReparsePointOnTheWay $Target $InstallJournalName
    if ([System.IO.File]::Exists($path)) { [System.IO.File]::Delete($path) }
}

# --- product description ------------------------------------------------------------------

function Read-ProductDescription {
    $path = [System.IO.Path]::Combine($PSScriptRoot, 'product.json')
    if (-not [System.IO.File]::Exists($path)) {
        Stop-WithFailure $ExitPayloadVerification "Product description not found: $path"
    }
    return [System.IO.File]::ReadAllText($path, $Utf8) | ConvertFrom-Json
}

# --- Verify -------------------------------------------------------------------------------

# Same set of files as the manifest, each with its digest. Returns the manifest entries.
function Test-Payload {
    $manifestPath = [System.IO.Path]::Combine($PSScriptRoot, 'payload-manifest.sha256')
    Write-Log 'Verifying payload against payload-manifest.sha256'
    if (-not [System.IO.Directory]::Exists($Payload)) {
        Stop-WithFailure $ExitPayloadVerification "Payload folder not found: $Payload"
    }
    if (-not [System.IO.File]::Exists($manifestPath)) {
        Stop-WithFailure $ExitPayloadVerification "Payload manifest not found: $manifestPath"
    }
    $entries = Read-Manifest $manifestPath 'Payload manifest' $ExitPayloadVerification

    $present = New-Object 'System.Collections.Generic.HashSet[string]' ([System.StringComparer]::OrdinalIgnoreCase)
    foreach ($file in (Get-RelativeFiles $Payload)) { [void] $present.Add($file) }
    foreach ($entry in $entries) {
        if (-not $present.Remove($entry.Path)) {
            Stop-WithFailure $ExitPayloadVerification "Payload file missing: $($entry.Path)"
        }
        if ((Get-FileSha256 (Join-RelativePath $Payload $entry.Path)) -cne $entry.Digest) {
            Stop-WithFailure $ExitPayloadVerification "SHA256 mismatch for payload file: $($entry.Path)"
        }
        Write-Log "Verified $($entry.Path)"
    }
    foreach ($extra in $present) {
        Stop-WithFailure $ExitPayloadVerification "Payload file not listed in the manifest: $extra"
    }
    Write-Log "Payload verified: $($entries.Count) files"
    return , $entries
}

# --- Install ------------------------------------------------------------------------------

# A member of a JSON object, or $null when the object is not one or lacks it.
function Get-JsonMember($Object, [string] $Name) {
    if ($Object -isnot [System.Management.Automation.PSCustomObject]) { return $null }
    $member = $Object.PSObject.Properties[$Name]
    if ($null -eq $member) { return $null }
    return $member.Value
}

# Setting texts as the gateway program keeps them: 1 to 1024 UTF-8 bytes, no control characters.
function Test-PresetText($Value) {
    return ($Value -is [string]) -and $Value.Length -gt 0 -and $Utf8.GetByteCount($Value) -le 1024 -and
        $Value -notmatch '[\x00-\x1F\x7F]'
}

function Test-LowerHex($Value, [int] $MinLength, [int] $MaxLength) {
    return ($Value -is [string]) -and $Value -cmatch '^([0-9a-f]{2})+$' -and
        $Value.Length -ge $MinLength -and $Value.Length -le $MaxLength
}

function Test-WholeNumber($Value, [long] $Minimum, [long] $Maximum) {
    return ($Value -is [int] -or $Value -is [long]) -and $Value -ge $Minimum -and $Value -le $Maximum
}

# The same rules the gateway program applies before it uses a preset, so that the script never
# installs a package whose preset the program would refuse.
function Test-PresetContent($Preset) {
    if (-not (Test-WholeNumber (Get-JsonMember $Preset 'formatVersion') 1 1)) { return $false }
    $administrator = Get-JsonMember $Preset 'administrator'
    if (-not (Test-PresetText (Get-JsonMember $administrator 'username'))) { return $false }
    $credential = Get-JsonMember $administrator 'credential'
    if ((Get-JsonMember $credential 'algorithm') -cne 'PBKDF2-SHA256' -or
        -not (Test-WholeNumber (Get-JsonMember $credential 'iterations') 100000 10000000) -or
        -not (Test-LowerHex (Get-JsonMember $credential 'salt') 32 128) -or
        -not (Test-LowerHex (Get-JsonMember $credential 'hash') 64 64)) {
        return $false
    }
    $servers = Get-JsonMember $Preset 'servers'
    foreach ($server in 'rendezvousServer', 'relayServer', 'apiServer') {
        if (-not (Test-PresetText (Get-JsonMember $servers $server))) { return $false }
    }
    return $true
}

function Assert-InstallationPreset {
    $path = [System.IO.Path]::Combine($Payload, $PresetFileName)
    if (-not [System.IO.File]::Exists($path)) {
        Stop-WithFailure $ExitInstallation "Installation preset is required, but the package carries no $PresetFileName"
    }
    try {
        $preset = [System.IO.File]::ReadAllText($path, $Utf8) | ConvertFrom-Json
    } catch {
        Stop-WithFailure $ExitInstallation "Installation preset is not valid JSON: $PresetFileName"
    }
    $confirmed = Get-JsonMember $preset 'confirmed'
    if ($confirmed -isnot [bool] -or -not $confirmed) {
        Stop-WithFailure $ExitInstallation "Installation preset is required, but $PresetFileName is not confirmed"
    }
    if (-not (Test-PresetContent $preset)) {
        Stop-WithFailure $ExitInstallation "Installation preset is invalid: $PresetFileName"
    }
    Write-Log 'Installation preset: confirmed'
}

function Get-GatewayService($Product) {
    return Get-Service -Name $Product.serviceName -ErrorAction SilentlyContinue
}

function Stop-GatewayService($Product) {
    $service = Get-GatewayService $Product
    if ($null -ne $service -and $service.Status -ne 'Stopped') {
        Write-Log "Stopping service $($Product.serviceName)"
        Stop-Service -Name $Product.serviceName -Force
        $service.WaitForStatus('Stopped', [TimeSpan]::FromSeconds(30))
        return $true
    }
    return $false
}

function Remove-GatewayService($Product) {
    & (Join-Path ([Environment]::SystemDirectory) 'sc.exe') delete $Product.serviceName | Out-Null
}

$SystemSid = 'S-1-5-18'
$AdministratorsSid = 'S-1-5-32-544'

# The machine's folders as the system knows them: the environment of an elevated run can come from
# the user who asked for the elevation.
function Get-ProgramDataFolder { return [Environment]::GetFolderPath('CommonApplicationData') }
function Get-ProgramFilesFolder { return [Environment]::GetFolderPath('ProgramFiles') }

# The gateway's data folder holds the administrator's password hash. Whoever created it (this
# script, the gateway program, or a user who got there first), it must be a plain folder owned by
# Administrators or SYSTEM (what Windows makes the owner of whatever an elevated administrator or
# SYSTEM creates), and end up with a protected list that admits only SYSTEM and Administrators. The folder above it (%ProgramData%\Kavoru) must be a
# plain folder owned the same way, or its owner could swap the data folder. The account running us
# is not trusted as an owner: an administrator's own account also owns what their programs without
# elevation create. The gateway program applies these rules too, but also trusts the account it
# runs as (product/gateway/data_folder.cpp).
function New-ProtectedFolderSecurity {
    $security = New-Object System.Security.AccessControl.DirectorySecurity
    $security.SetSecurityDescriptorSddlForm('D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)', 'Access')
    return $security
}

# Windows PowerShell 5.1 runs on .NET Framework, whose Directory and DirectoryInfo have the access
# list methods; PowerShell 7 runs on .NET, which has them in FileSystemAclExtensions instead.
function Get-FolderAclExtensions {
    if ($PSVersionTable.PSEdition -eq 'Desktop') { return $null }
    return [Type]::GetType('System.IO.FileSystemAclExtensions, System.IO.FileSystem.AccessControl', $true)
}

function New-ProtectedFolder([string] $Path) {
    $extensions = Get-FolderAclExtensions
    if ($extensions) {
        [void] $extensions::Create((New-Object System.IO.DirectoryInfo $Path), (New-ProtectedFolderSecurity))
    } else {
        [void] [System.IO.Directory]::CreateDirectory($Path, (New-ProtectedFolderSecurity))
    }
}

function Get-FolderSecurity([System.IO.DirectoryInfo] $Info, [System.Security.AccessControl.AccessControlSections] $Sections) {
    $extensions = Get-FolderAclExtensions
    if ($extensions) { return $extensions::GetAccessControl($Info, $Sections) }
    return $Info.GetAccessControl($Sections)
}

function Set-FolderSecurity([System.IO.DirectoryInfo] $Info, $Security) {
    $extensions = Get-FolderAclExtensions
    if ($extensions) { $extensions::SetAccessControl($Info, $Security) } else { $Info.SetAccessControl($Security) }
}

function Get-FolderOwner([System.IO.DirectoryInfo] $Info) {
    return (Get-FolderSecurity $Info 'Owner').GetOwner([System.Security.Principal.SecurityIdentifier]).Value
}

# SYSTEM and Administrators; on Windows no one else. A test host may name one more account as a
# session variable (Wine makes the running account the owner of every file and reads every access
# list back as admitting it): only the PowerShell host can define one, never the environment of a
# run, which the user who asked for the elevation may have set.
function Get-TrustedAccounts {
    $trusted = @($SystemSid, $AdministratorsSid)
    $platformAccount = $ExecutionContext.SessionState.PSVariable.GetValue('KavoruTestTrustedAccount')
    if ($platformAccount) { $trusted += [string] $platformAccount }
    return ,$trusted
}

function Assert-TrustedFolder([string] $Folder, $Trusted) {
    $info = New-Object System.IO.DirectoryInfo $Folder
    if (($info.Attributes -band [System.IO.FileAttributes]::ReparsePoint) -ne 0) {
        Stop-WithFailure $ExitInstallation "Gateway data folder is not a plain folder: $Folder"
    }
    $owner = Get-FolderOwner $info
    if ($Trusted -notcontains $owner) {
        # Any user may create folders in ProgramData, and one made there first would keep every
        # installation out. It is not moved aside: it may hold the stored configuration of an earlier
        # installation, which nothing here can tell from a planted one. The administrator is told
        # whose it is and what to do.
        Write-Log ("$Folder belongs to $(Get-AccountText $owner), not to Administrators or SYSTEM: an administrator " +
            'must check what it holds, then remove or rename it, and run the setup again')
        Stop-WithFailure $ExitInstallation "Gateway data folder belongs to another account: $Folder"
    }
    return $info
}

# An account as an administrator looks it up: its name where the system knows one, and its SID.
function Get-AccountText([string] $Sid) {
    try {
        $name = (New-Object System.Security.Principal.SecurityIdentifier $Sid).Translate([System.Security.Principal.NTAccount]).Value
        return "$name ($Sid)"
    } catch {
        return $Sid
    }
}

function Protect-GatewayDataFolder($Product) {
    $folder = [System.IO.Path]::Combine((Get-ProgramDataFolder), $Product.dataDirectory)
    $parent = [System.IO.Path]::GetDirectoryName($folder)
    $trusted = Get-TrustedAccounts
    # A missing folder is created with the protected list in one step: made with the list it
    # would inherit from ProgramData, any user could put files in it before the list is replaced.
    foreach ($level in @($parent, $folder)) {
        if (-not [System.IO.Directory]::Exists($level)) {
            New-ProtectedFolder $level
        }
    }
    [void] (Assert-TrustedFolder $parent $trusted)
    $info = Assert-TrustedFolder $folder $trusted
    Set-FolderSecurity $info (New-ProtectedFolderSecurity)

    $applied = Get-FolderSecurity $info 'Access'
    foreach ($rule in $applied.GetAccessRules($true, $true, [System.Security.Principal.SecurityIdentifier])) {
        if ($rule.AccessControlType -eq 'Allow' -and $trusted -notcontains $rule.IdentityReference.Value) {
            Stop-WithFailure $ExitInstallation "Gateway data folder is open to other accounts: $folder"
        }
    }
    return $folder
}

# Files replaced during an installation are kept here until it has completed, so that a failed
# upgrade can put the earlier version back.
function New-RollbackFolder($Product) {
    $dataFolder = Protect-GatewayDataFolder $Product
    $stamp = [DateTime]::UtcNow.ToString('yyyyMMdd-HHmmss')
    $rollbackRoot = [System.IO.Path]::Combine($dataFolder, 'rollback')
    # Only files this run saves may ever be put back into the installation, so the folder is a new
    # one. A failed run leaves its folder as evidence and a retry may start within the same second:
    # the next free name of that second is taken then.
    $folder = [System.IO.Path]::Combine($rollbackRoot, $stamp)
    for ($number = 2; [System.IO.Directory]::Exists($folder) -or [System.IO.File]::Exists($folder); $number++) {
        $folder = [System.IO.Path]::Combine($rollbackRoot, "$stamp-$number")
    }
    [void] [System.IO.Directory]::CreateDirectory($folder)
    return $folder
}

# What the registration holds for this role, as name, value and kind, and the values it must not
# keep from an earlier registration. Each role registers its own name and its role, so that a
# detection rule or winget tells the roles apart under the one key the installer reads. The server
# role offers no uninstallation: it registers none (NoRemove), so nothing runs a command that fails.
function Get-RegistrationValues($Product, [string] $Target, [long] $SizeBytes) {
    $uninstaller = [System.IO.Path]::Combine($Target, $UninstallerName)
    # The installer compares InstallLocation with its own text of the folder, so it is stored
    # exactly as it was passed.
    $values = @(
        @('InstallLocation', $Target, 'String'),
        @('DisplayName', $Product.displayNames.$Role, 'String'),
        @('InstallerRole', $Role, 'String'),
        @('DisplayVersion', $Product.version, 'String'),
        @('Publisher', $Product.publisher, 'String'),
        @('DisplayIcon', [System.IO.Path]::Combine($Target, $Product.gatewayProgram), 'String'))
    $dropped = @()
    if ($Role -eq 'server') {
        $values += , @('NoRemove', 1, 'DWord')
        $dropped = @('UninstallString', 'QuietUninstallString')
    } else {
        $values += @(
            @('UninstallString', ('"' + $uninstaller + '"'), 'String'),
            # What deployment tools run to remove the product without a window.
            @('QuietUninstallString', ('"' + $uninstaller + '" --quiet'), 'String'))
        $dropped = @('NoRemove')
    }
    $values += @(
        @('InstallDate', [DateTime]::Now.ToString('yyyyMMdd'), 'String'),
        @('EstimatedSize', ([int][Math]::Ceiling($SizeBytes / 1024)), 'DWord'),
        @('NoModify', 1, 'DWord'),
        @('NoRepair', 1, 'DWord'))
    return [pscustomobject]@{ Values = $values; Dropped = $dropped }
}

function Register-Installation($Product, [string] $Target, [long] $SizeBytes) {
    $keyPath = "Software\Microsoft\Windows\CurrentVersion\Uninstall\$($Product.uninstallKey)"
    $registration = Get-RegistrationValues $Product $Target $SizeBytes
    $base = [Microsoft.Win32.RegistryKey]::OpenBaseKey('LocalMachine', 'Registry64')
    try {
        $key = $base.CreateSubKey($keyPath)
        try {
            foreach ($value in $registration.Values) { $key.SetValue($value[0], $value[1], $value[2]) }
            foreach ($name in $registration.Dropped) { $key.DeleteValue($name, $false) }
        } finally {
            $key.Dispose()
        }
    } finally {
        $base.Dispose()
    }
    Write-Log "Registered the installation under HKLM\$keyPath"
}

function Open-ConfigurationInput {
    return [Console]::OpenStandardInput()
}

# The request is read as bytes and handed on as bytes: no code page can change it, and it never
# reaches a command line, a file or this script's output.
function Read-ConfigurationInput {
    $stream = Open-ConfigurationInput
    $buffer = New-Object byte[] ($MaxConfigurationInputBytes + 1)
    $length = 0
    try {
        while ($length -lt $buffer.Length) {
            $read = $stream.Read($buffer, $length, $buffer.Length - $length)
            if ($read -le 0) { break }
            $length += $read
        }
        if ($length -gt $MaxConfigurationInputBytes) {
            Stop-WithFailure $ExitConfiguration "Configuration input exceeds $MaxConfigurationInputBytes bytes"
        }
        if ($length -eq 0) { Stop-WithFailure $ExitConfiguration 'No configuration input was received' }
        $request = New-Object byte[] $length
        [System.Array]::Copy($buffer, $request, $length)
        return , $request
    } finally {
        [System.Array]::Clear($buffer, 0, $buffer.Length)
        $stream.Dispose()
    }
}

# The gateway program's refusal text from its answer envelope, if it gave one.
function Get-GatewayErrorText([string] $Answer) {
    try {
        $envelope = $Answer | ConvertFrom-Json
    } catch {
        return 'the answer was not JSON'
    }
    if ($null -eq $envelope) { return 'the answer was not JSON' }
    $errorText = Get-JsonMember $envelope 'error'
    if ($errorText -is [string]) { return $errorText }
    return ''
}

# The program is started from the verified payload in the installer's locked staging folder, not
# from the install folder: the request may carry a new administrator password, and the copy in the
# install folder is only as safe as that folder. The installed copy is the same file (its digest
# was checked after copying).
function Invoke-GatewayConfiguration($Product, [byte[]] $Request) {
    # The staging folder's path is short: the program's command line and working directory get it
    # without the extended-length prefix.
    $payloadFolder = $Payload -replace '^\\\\\?\\(?=[A-Za-z]:)', ''
    $program = Join-RelativePath $payloadFolder $Product.gatewayProgram
    if (-not [System.IO.File]::Exists($program)) {
        Stop-WithFailure $ExitConfiguration "The installation has no $($Product.gatewayProgram) to apply the configuration"
    }
    Write-Log 'Applying the gateway configuration'
    # A program that cannot be started or fed is a configuration that was not applied.
    $script:FailureExitCode = $ExitConfiguration
    $start = New-Object System.Diagnostics.ProcessStartInfo
    $start.FileName = $program
    $start.Arguments = '--installer-config-apply'
    $start.WorkingDirectory = $payloadFolder
    $start.UseShellExecute = $false
    $start.CreateNoWindow = $true
    $start.RedirectStandardInput = $true
    $start.RedirectStandardOutput = $true
    $start.RedirectStandardError = $true
    $start.StandardOutputEncoding = $Utf8
    $start.StandardErrorEncoding = $Utf8
    $process = [System.Diagnostics.Process]::Start($start)
    try {
        # Both outputs are drained while the request is written, so a full pipe cannot stall us.
        $outputTask = $process.StandardOutput.ReadToEndAsync()
        $errorTask = $process.StandardError.ReadToEndAsync()
        $process.StandardInput.BaseStream.Write($Request, 0, $Request.Length)
        $process.StandardInput.Close()
        # A program that never ends must not hold the installation, and with it the installer's
        # machine-wide lock, for ever.
        if (-not $process.WaitForExit($GatewayApplyTimeoutSeconds * 1000)) {
            try { $process.Kill() } catch { }
            Stop-WithFailure $ExitConfiguration ("Gateway configuration was not applied ($($Product.gatewayProgram) " +
                "did not finish within $GatewayApplyTimeoutSeconds seconds)")
        }
        $answer = $outputTask.Result + $errorTask.Result
        $exitCode = $process.ExitCode
    } finally {
        $process.Dispose()
    }

    # The answer is collected, not logged; a refusal carries the envelope's error text, which is
    # written for the user.
    if ($exitCode -ne 0) {
        Stop-WithFailure $ExitConfiguration ("Gateway configuration was not applied ($($Product.gatewayProgram) " +
            "exit code $exitCode): " + (Get-GatewayErrorText $answer))
    }
    Write-Log 'Gateway configuration applied'
}

function Get-RegisteredInstallLocation($Product) {
    $keyPath = "Software\Microsoft\Windows\CurrentVersion\Uninstall\$($Product.uninstallKey)"
    $base = [Microsoft.Win32.RegistryKey]::OpenBaseKey('LocalMachine', 'Registry64')
    try {
        $key = $base.OpenSubKey($keyPath)
        if ($null -eq $key) { return '' }
        try { return [string] $key.GetValue('InstallLocation', '') } finally { $key.Dispose() }
    } finally {
        $base.Dispose()
    }
}

# The server installer has no location to offer: the installer passes the folder it decided, or,
# run by other means, a description instead of a folder, and the service directory is found here,
# the registered one first so that an upgrade stays where it is.
function Get-ServiceDirectory($Product, [string] $Given) {
    $directory = $Given
    if (-not (Test-AbsoluteLocalPath $directory)) {
        $directory = Get-RegisteredInstallLocation $Product
        if ($directory -eq '') { $directory = [System.IO.Path]::Combine((Get-ProgramFilesFolder), 'Kavoru Gateway') }
    }
    Write-Log "Service directory: $directory"
    return $directory
}

function Install-Gateway {
    $product = Read-ProductDescription
    $target = $InstallDirectory
    if ($Role -eq 'server') { $target = Get-ServiceDirectory $product $InstallDirectory }
    if (-not (Test-AbsoluteLocalPath $target)) {
        Stop-WithFailure $ExitInvalidParameters "Install directory must be an absolute local path: $target"
    }
    if (-not [System.IO.File]::Exists($InstallerExecutable)) {
        Stop-WithFailure $ExitInvalidParameters "Installer executable not found: $InstallerExecutable"
    }
    # Read before anything changes on disk: a request that cannot be read ends the run here.
    $request = $null
    if ($GatewayConfiguration) { $request = Read-ConfigurationInput }
    try {
        if ($RequireInstallationPreset) { Assert-InstallationPreset }
        $payloadEntries = Test-Payload

        $installedManifest = [System.IO.Path]::Combine($target, $InstalledManifestName)
        $previous = @{}
        $upgrading = [System.IO.File]::Exists($installedManifest)
        # A first installation that was cut off or failed without cleaning up left its journal.
        $unfinished = $null
        if ($upgrading) {
            foreach ($entry in (Read-Manifest $installedManifest 'Installed manifest' $ExitInstallation)) {
                $previous[$entry.Path] = $entry.Digest
            }
            Write-Log "Upgrading the installation in $target"
            # A link inside the installation would lead the copies and removals out of it; nothing
            # is stopped or changed then. Each entry is asked again right before it is acted on.
            $link = Find-ReparsePoint $target
            if ($null -ne $link) {
                Stop-WithFailure $ExitInstallation "Refusing to install through a reparse point: $link"
            }
        } elseif ([System.IO.File]::Exists($target) -or
                  ([System.IO.Directory]::Exists($target) -and (Test-FolderHasEntries $target) -and
                   $null -eq ($unfinished = Read-UnfinishedInstallation $product $target))) {
            Stop-WithFailure $ExitInstallation "Existing directory is not a recognized Kavoru installation: $target"
        }

        # From here on any failure, also one of the platform's, is a failed installation.
        $script:FailureExitCode = $ExitInstallation
        $serviceWasRunning = Stop-GatewayService $product
        $rollback = New-RollbackFolder $product
        $createdFolder = -not [System.IO.Directory]::Exists($target)
        if ($null -ne $unfinished) {
            Write-Log "Removing the unfinished installation in $target and installing again"
            Remove-JournaledInstallation $target $unfinished
            $createdFolder = $unfinished.CreatedFolder -or -not [System.IO.Directory]::Exists($target)
        }
        $journal = New-InstallJournal @() $createdFolder
        $registering = $false
        $created = New-Object System.Collections.Generic.List[string]
        $installed = New-Object System.Collections.Generic.List[object]
        $installedPaths = New-Object 'System.Collections.Generic.HashSet[string]' ([System.StringComparer]::OrdinalIgnoreCase)
        $sizeBytes = 0L
        Write-Log "Installing $($payloadEntries.Count) files to $target"
        try {
            [void] [System.IO.Directory]::CreateDirectory($target)
            $copies = New-Object System.Collections.Generic.List[object]
            foreach ($entry in $payloadEntries) {
                $copies.Add([pscustomobject]@{
                    Source = (Join-RelativePath $Payload $entry.Path); Path = $entry.Path; Digest = $entry.Digest })
            }
            # The installer itself stays as the uninstaller. The installer hands over a copy of itself
            # that only administrators can change; the copy placed must be that file, byte for byte.
            $copies.Add([pscustomobject]@{
                Source = $InstallerExecutable; Path = $UninstallerName; Digest = (Get-FileSha256 $InstallerExecutable) })
            if (-not $upgrading) {
                # Before anything else is placed: a run cut off from here on leaves a folder the
                # next run recognises.
                $placed = @($copies | ForEach-Object { $_.Path }) + @($InstalledManifestName, "$InstalledManifestName.new")
                $journal = New-InstallJournal $placed $createdFolder
                Write-InstallJournal $product $target $journal
            }

            foreach ($copy in $copies) {
                $destination = Join-RelativePath $target $copy.Path
                Assert-NoReparsePointOnTheWay $target $copy.Path
                [void] [System.IO.Directory]::CreateDirectory([System.IO.Path]::GetDirectoryName($destination))
                if ([System.IO.File]::Exists($destination)) {
                    $saved = Join-RelativePath $rollback $copy.Path
                    [void] [System.IO.Directory]::CreateDirectory([System.IO.Path]::GetDirectoryName($saved))
                    [System.IO.File]::Copy($destination, $saved, $true)
                } else {
                    $created.Add($copy.Path)
                }
                [System.IO.File]::Copy($copy.Source, $destination, $true)
                $digest = Get-FileSha256 $destination
                if ($digest -cne $copy.Digest) {
                    Stop-WithFailure $ExitInstallation "SHA256 mismatch after copying: $($copy.Path)"
                }
                $installed.Add([pscustomobject]@{ Digest = $digest; Path = $copy.Path })
                [void] $installedPaths.Add($copy.Path)
                $sizeBytes += (New-Object System.IO.FileInfo $destination).Length
            }

            # Files of the earlier version that this one no longer ships go, unless someone
            # changed them since they were installed.
            foreach ($path in @($previous.Keys)) {
                if ($installedPaths.Contains($path)) { continue }
                $file = Join-RelativePath $target $path
                Assert-NoReparsePointOnTheWay $target $path
                if (-not [System.IO.File]::Exists($file)) { continue }
                if ((Get-FileSha256 $file) -ceq $previous[$path]) {
                    $saved = Join-RelativePath $rollback $path
                    [void] [System.IO.Directory]::CreateDirectory([System.IO.Path]::GetDirectoryName($saved))
                    [System.IO.File]::Copy($file, $saved, $true)
                    [System.IO.File]::Delete($file)
                    Write-Log "Removed file of the earlier version: $path"
                } else {
                    Write-Log "Kept modified file of the earlier version: $path"
                }
            }

            # The manifest is put back or removed with the files it describes.
            Assert-NoReparsePointOnTheWay $target $InstalledManifestName
            Assert-NoReparsePointOnTheWay $target "$InstalledManifestName.new"
            if ([System.IO.File]::Exists($installedManifest)) {
                [System.IO.File]::Copy($installedManifest, (Join-RelativePath $rollback $InstalledManifestName), $true)
            } else {
                $created.Add($InstalledManifestName)
            }
            Write-Manifest $installedManifest $installed
            $registering = $true
            Register-Installation $product $target $sizeBytes
        } catch {
            Write-Log "Installation failed; restoring the earlier files from $rollback"
            # A link found here stops the restoring: nothing is put back or removed through it.
            foreach ($path in $created) {
                $file = Join-RelativePath $target $path
                Assert-NoReparsePointOnTheWay $target $path
                if ([System.IO.File]::Exists($file)) { [System.IO.File]::Delete($file) }
            }
            foreach ($path in (Get-RelativeFiles $rollback)) {
                Assert-NoReparsePointOnTheWay $target $path
                [System.IO.File]::Copy((Join-RelativePath $rollback $path), (Join-RelativePath $target $path), $true)
            }
            # A first installation leaves the folder as it found it: its folders go too, and the
            # install folder when it made it.
            if (-not $upgrading) {
                Remove-JournaledInstallation $target $journal
                if ($registering) { Remove-Registration $product $target }
            }
            if ($serviceWasRunning) { Start-Service -Name $product.serviceName -ErrorAction Continue }
            throw
        }
        [System.IO.Directory]::Delete($rollback, $true)
        # Files and registration are in place: the installation is complete.
        Remove-InstallJournal $target

        # After registration: a configuration that fails leaves a complete installation that
        # can be repaired by running the installer again, or removed.
        if ($null -ne $request) {
            try {
                Invoke-GatewayConfiguration $product $request
            } catch {
                # The installation itself is complete: the service runs again as it did before.
                if ($serviceWasRunning) { Start-Service -Name $product.serviceName -ErrorAction Continue }
                throw
            }
        }

        if ($serviceWasRunning) {
            Write-Log "Starting service $($product.serviceName)"
            Start-Service -Name $product.serviceName
        }
        Write-Log "Installation completed: $target"
    } finally {
        if ($null -ne $request) { [System.Array]::Clear($request, 0, $request.Length) }
    }
}

# --- Uninstall ----------------------------------------------------------------------------

function Remove-Registration($Product, [string] $Target) {
    $keyPath = "Software\Microsoft\Windows\CurrentVersion\Uninstall\$($Product.uninstallKey)"
    $base = [Microsoft.Win32.RegistryKey]::OpenBaseKey('LocalMachine', 'Registry64')
    try {
        $key = $base.OpenSubKey($keyPath)
        if ($null -eq $key) { return }
        try {
            $registered = [string] $key.GetValue('InstallLocation', '')
        } finally {
            $key.Dispose()
        }
        # Another installation may have been registered since; that registration is not ours.
        if ($registered -ne '' -and -not [string]::Equals($registered, $Target, 'OrdinalIgnoreCase')) {
            Write-Log "Registration points to $registered; left in place"
            return
        }
        $base.DeleteSubKeyTree($keyPath, $false)
        Write-Log "Removed the registration HKLM\$keyPath"
    } finally {
        $base.Dispose()
    }
}

function Uninstall-Gateway {
    $target = $InstallDirectory
    $manifestPath = [System.IO.Path]::Combine($target, $InstalledManifestName)
    if (-not (Test-AbsoluteLocalPath $target) -or -not [System.IO.File]::Exists($manifestPath)) {
        Stop-WithFailure $ExitUninstallation "Existing directory is not a recognized Kavoru installation: $target"
    }
    $product = Read-ProductDescription
    $entries = Read-Manifest $manifestPath 'Installed manifest' $ExitUninstallation
    $script:FailureExitCode = $ExitUninstallation
    # A link inside the installation would lead the removal out of it, onto files the manifest
    # never meant; nothing is stopped or removed then.
    $link = Find-ReparsePoint $target
    if ($null -ne $link) {
        Stop-WithFailure $ExitUninstallation "Refusing to uninstall through a reparse point: $link"
    }

    if (Stop-GatewayService $product) { Write-Log "Service $($product.serviceName) stopped" }
    if ($null -ne (Get-GatewayService $product)) {
        Remove-GatewayService $product
        Write-Log "Removed service $($product.serviceName)"
    }

    $removed = 0
    $kept = 0
    $folders = New-Object 'System.Collections.Generic.HashSet[string]' ([System.StringComparer]::OrdinalIgnoreCase)
    foreach ($entry in $entries) {
        $parent = $entry.Path
        while ($parent.Contains('/')) {
            $parent = $parent.Substring(0, $parent.LastIndexOf('/'))
            [void] $folders.Add($parent)
        }
        $file = Join-RelativePath $target $entry.Path
        Assert-NoReparsePointOnTheWay $target $entry.Path
        if (-not [System.IO.File]::Exists($file)) { continue }
        if ((Get-FileSha256 $file) -cne $entry.Digest) {
            Write-Log "Kept modified file: $($entry.Path)"
            $kept++
            continue
        }
        [System.IO.File]::Delete($file)
        $removed++
    }

    # Deepest folders first, so that each parent is empty when its turn comes; folders that
    # still hold something of the user's stay.
    foreach ($folder in ($folders | Sort-Object -Property Length -Descending)) {
        $path = Join-RelativePath $target $folder
        Assert-NoReparsePointOnTheWay $target $folder
        if ([System.IO.Directory]::Exists($path) -and -not (Test-FolderHasEntries $path)) {
            [System.IO.Directory]::Delete($path)
        }
    }
    Remove-Registration $product $target
    # The manifest is the uninstallation's record, so it goes last: a run cut off before leaves an
    # installation that the next run completes or upgrades, one cut off after leaves at most an
    # empty folder, which a new installation takes.
    Remove-InstallJournal $target
    Assert-NoReparsePointOnTheWay $target $InstalledManifestName
    [System.IO.File]::Delete($manifestPath)
    if (-not (Test-FolderHasEntries $target)) { [System.IO.Directory]::Delete($target) }
    Write-Log "Uninstallation completed: removed $removed files, kept $kept modified files"
    Write-Log "Configuration and logs in $([System.IO.Path]::Combine((Get-ProgramDataFolder), $product.dataDirectory)) are kept"
}

# --- main ---------------------------------------------------------------------------------

try {
    # Lines reach the installer's log as UTF-8 whatever the console code page is.
    try { [Console]::OutputEncoding = $Utf8 } catch { }

    if ($GatewayConfiguration -and ($Action -cne 'Install' -or $Role -ne 'gateway')) {
        Stop-WithFailure $ExitConfiguration 'Configuration input is only accepted during a gateway installation'
    }
    if ($Action -cne 'Verify') {
        if ([string]::IsNullOrEmpty($InstallDirectory)) {
            Stop-WithFailure $ExitInvalidParameters 'Parameter -InstallDirectory is required.'
        }
        if ([string]::IsNullOrEmpty($InstallerExecutable)) {
            Stop-WithFailure $ExitInvalidParameters 'Parameter -InstallerExecutable is required.'
        }
    }
    Write-Log "Kavoru Gateway package: action $Action, role $Role"

    switch -CaseSensitive ($Action) {
        'Verify' { [void] (Test-Payload) }
        'Install' { Install-Gateway }
        'Uninstall' { Uninstall-Gateway }
    }
    exit 0
} catch {
    [Console]::Error.WriteLine('ERROR: ' + $_.Exception.Message)
    exit $script:FailureExitCode
}
