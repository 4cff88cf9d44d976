# Runs the install script in this PowerShell on Linux, as a process of its own, with the few
# commands that only Windows has replaced at their boundary: the path form, the service, the
# protected data folder and the registry. Everything else (binding, reading and copying files,
# digests, the manifest, standard input, output and exit code) is the script's own.
#
#   pwsh -NoLogo -NoProfile -NonInteractive -File LinuxHost.ps1 <Install-Package.ps1> -Action ... (as the installer passes them)
#
# The state the replaced commands keep lives in the folder $env:KAVORU_TEST_STATE:
# ProgramData/ (the data folder's place) and registry.json (the uninstall key's values).
# With $env:KAVORU_TEST_CUT_OFF_AT = 'registration' the process is ended from within, with no chance
# to clean up, as a power cut would end it, when the installation is about to be registered.
# A parameter the script does not declare fails binding here as under -File: the arguments are
# handed on as tokens, names as names and values as values.

$ErrorActionPreference = 'Stop'
$state = $env:KAVORU_TEST_STATE
$env:ProgramData = Join-Path $state 'ProgramData'
$registryFile = Join-Path $state 'registry.json'

# Linux paths are absolute from the root; Windows paths keep their own rule.
function Test-LinuxAbsolutePath([string] $Path) {
    return $Path.StartsWith('/') -or $Path -match '^(\\\\\?\\)?[A-Za-z]:\\'
}

function Get-NoGatewayService { return $null }

function Get-LinuxDataFolder($Product) {
    $folder = [System.IO.Path]::Combine($env:ProgramData, $Product.dataDirectory.Replace('\', '/'))
    [void] [System.IO.Directory]::CreateDirectory($folder)
    return $folder
}

function Read-Registry {
    if (-not (Test-Path -LiteralPath $registryFile)) { return $null }
    return Get-Content -LiteralPath $registryFile -Raw | ConvertFrom-Json
}

function Set-RegistryInstallation($Product, [string] $Target, [long] $SizeBytes) {
    if ($env:KAVORU_TEST_CUT_OFF_AT -eq 'registration') { [System.Diagnostics.Process]::GetCurrentProcess().Kill() }
    [pscustomobject]@{ InstallLocation = $Target; DisplayName = $Product.productName; EstimatedSize = $SizeBytes } |
        ConvertTo-Json | Set-Content -LiteralPath $registryFile
    [Console]::Out.WriteLine("Registered the installation under HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\$($Product.uninstallKey)")
}

function Get-RegistryInstallLocation($Product) {
    $registered = Read-Registry
    if ($null -eq $registered) { return '' }
    return $registered.InstallLocation
}

function Remove-RegistryInstallation($Product, [string] $Target) {
    $registered = Read-Registry
    if ($null -eq $registered) { return }
    if ($registered.InstallLocation -ne $Target) {
        [Console]::Out.WriteLine("Registration points to $($registered.InstallLocation); left in place")
        return
    }
    Remove-Item -LiteralPath $registryFile
    [Console]::Out.WriteLine("Removed the registration HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\$($Product.uninstallKey)")
}

# Aliases come before functions when PowerShell looks a command up, in every scope: the script's
# own definitions of these names are not used.
Set-Alias Test-AbsoluteLocalPath Test-LinuxAbsolutePath
Set-Alias Get-GatewayService Get-NoGatewayService
Set-Alias Protect-GatewayDataFolder Get-LinuxDataFolder
Set-Alias Register-Installation Set-RegistryInstallation
Set-Alias Get-RegisteredInstallLocation Get-RegistryInstallLocation
Set-Alias Remove-Registration Remove-RegistryInstallation

$script = $args[0]
$tokens = foreach ($argument in $args[1..($args.Count - 1)]) {
    if ($argument -match '^-[A-Za-z]+$') { $argument } else { "'" + $argument.Replace("'", "''") + "'" }
}
try {
    & ([scriptblock]::Create("& '$($script.Replace("'", "''"))' $($tokens -join ' ')"))
} catch {
    # What PowerShell itself refuses (binding) never reaches the script: reported as -File does.
    [Console]::Error.WriteLine($_.Exception.Message)
    exit 1
}
exit $LASTEXITCODE
