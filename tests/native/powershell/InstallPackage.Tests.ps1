# Install-Package.ps1 run by PowerShell: bound with the installer's own argument lists, verifying,
# installing, upgrading and uninstalling over a staged package on this machine's disk. Only what
# Windows alone has is mocked, at the script's boundary functions: the service, the registry, the
# data folder's access lists and the Windows path form (the tests pass Linux paths).

BeforeDiscovery {
    # The installer's argument list per action and role, which its own test checks
    # BuildInstallScriptArguments against.
    $table = Get-Content -Raw -LiteralPath (Join-Path $env:KAVORU_SOURCE_DIR 'tests/windows/transaction/install-script-arguments.json') |
        ConvertFrom-Json
    $argumentCases = foreach ($entry in $table.cases) {
        @{ Name = $entry.name; Action = $entry.action; Role = $entry.role; Request = $entry.request; Binds = $entry.binds
           Expected = @($table.common) + @($entry.then) }
    }
}

BeforeAll {
    . (Join-Path $PSScriptRoot 'InstallScriptFixture.ps1')
    $scriptPath = Join-Path $env:KAVORU_SOURCE_DIR 'product/content/bootstrap/Install-Package.ps1'

    # The script's functions, defined here too: Pester mocks only commands it can see, and the
    # mocks then take the place of the script's own definitions while it runs.
    $ast = [System.Management.Automation.Language.Parser]::ParseFile($scriptPath, [ref] $null, [ref] $null)
    foreach ($function in $ast.FindAll({ $args[0] -is [System.Management.Automation.Language.FunctionDefinitionAst] }, $false)) {
        . ([scriptblock]::Create($function.Extent.Text))
    }
    # Service cmdlets that PowerShell on Linux does not have.
    function Stop-Service { param([string] $Name, [switch] $Force) }
    function Start-Service { param([string] $Name, [string] $ErrorAction) }

    $env:ProgramData = Join-Path $TestDrive 'ProgramData'

    function Install-Boundary {
        Mock Test-AbsoluteLocalPath { $Path.StartsWith('/') }
        Mock Get-GatewayService { $null }
        Mock Protect-GatewayDataFolder { [void] [System.IO.Directory]::CreateDirectory($dataFolder); $dataFolder }
        Mock Register-Installation { }
        Mock Get-RegisteredInstallLocation { '' }
        Mock Remove-Registration { }
        Mock Remove-GatewayService { }
        Mock Stop-Service { }
        Mock Start-Service { }
    }

    # A fresh staged package, an installer executable, a target folder that does not exist yet and
    # a data folder of its own.
    function New-Case {
        $root = Join-Path $TestDrive ([guid]::NewGuid().ToString('N').Substring(0, 8))
        New-Item -ItemType Directory -Path $root | Out-Null
        $script:dataFolder = Join-Path $root 'ProgramData/Kavoru/Gateway'
        $installer = Join-Path $root 'KavoruGatewaySetup.exe'
        [System.IO.File]::WriteAllBytes($installer, [byte[]] (77, 90, 1, 2, 3))
        [pscustomobject]@{ Staging = (New-StagedPackage $root); Installer = $installer; Target = (Join-Path $root 'Kavoru Gateway') }
    }

    function Invoke-Action($Case, [string] $Action, [string] $Role = 'gateway', [switch] $Request) {
        $arguments = Get-InstallerArgumentList -Staging $Case.Staging -Action $Action -Role $Role -Request:$Request `
            -InstallDirectory $Case.Target -InstallerExecutable $Case.Installer
        return Invoke-ScriptInProcess $arguments
    }

    function Set-ConfigurationInput([byte[]] $Bytes) {
        $script:configurationInput = $Bytes
        Mock Open-ConfigurationInput { New-Object System.IO.MemoryStream (, $configurationInput) }
    }

    function Get-InstalledManifest([string] $Target) {
        Get-Content -LiteralPath (Join-Path $Target 'MANIFEST-SHA256.txt') | ForEach-Object {
            $digest, $path = $_ -split '  ', 2
            [pscustomobject]@{ Digest = $digest; Path = $path }
        }
    }

    # The table's list with the case's paths, extended-length forms written as $Extended gives them.
    function Get-TableArgumentList($Case, [string[]] $Expected, [string] $Action, [string] $Role, [scriptblock] $Extended) {
        $filled = @{
            '{action}' = $Action; '{role}' = $Role
            '{script}' = & $Extended (Join-Path $Case.Staging 'content/bootstrap/Install-Package.ps1')
            '{payload}' = & $Extended (Join-Path $Case.Staging 'content/payload')
            '{directory}' = $Case.Target; '{installer}' = $Case.Installer; '{installer-extended}' = & $Extended $Case.Installer
        }
        return , @($Expected | ForEach-Object { if ($filled.ContainsKey($_)) { $filled[$_] } else { $_ } })
    }

    # What a user who could change the install folder would do once the script has looked: the
    # folder $Folder becomes a link to a folder of theirs outside, holding a file of the same name
    # as the one installed there, with $Content. Returns that outside file.
    function Switch-FolderToLink([string] $Target, [string] $Folder, [string] $Content) {
        $outside = Join-Path $TestDrive ('outside-' + [guid]::NewGuid().ToString('N'))
        New-Item -ItemType Directory -Path $outside | Out-Null
        [System.IO.File]::WriteAllText((Join-Path $outside 'guide.md'), $Content, $Utf8)
        Remove-Item -LiteralPath (Join-Path $Target $Folder) -Recurse -Force
        New-Item -ItemType SymbolicLink -Path (Join-Path $Target $Folder) -Target $outside | Out-Null
        return (Join-Path $outside 'guide.md')
    }

    # Exactly one "ERROR: " line, on standard error, and it is the one expected.
    function Assert-Failure($Run, [int] $ExitCode, [string] $ErrorLine) {
        $Run.ExitCode | Should -Be $ExitCode
        @($Run.Errors) | Should -Be @("ERROR: $ErrorLine")
        @($Run.Output | Where-Object { $_ -like 'ERROR: *' }) | Should -BeNullOrEmpty
    }
}

Describe 'Binding the installer''s argument lists' {
    BeforeEach {
        Install-Boundary
        Mock Test-Payload { }
        Mock Install-Gateway { }
        Mock Uninstall-Gateway { }
        $case = New-Case
    }

    It 'the tests'' own list is the installer''s for <Name>' -ForEach $argumentCases {
        $extended = { param($p) '\\?\' + $p }
        $list = Get-InstallerArgumentList -Staging $case.Staging -Action $Action -Role $Role -Request:$Request `
            -InstallDirectory $case.Target -InstallerExecutable $case.Installer -PathForm $extended
        $list | Should -Be (Get-TableArgumentList $case $Expected $Action $Role $extended)
    }

    It 'the installer''s list for <Name> binds and runs its action' -ForEach @($argumentCases | Where-Object { $_.Binds }) {
        # Paths on this machine have no extended-length form.
        $run = Invoke-ScriptInProcess (Get-TableArgumentList $case $Expected $Action $Role { param($p) $p })
        $run.Errors | Should -BeNullOrEmpty
        $run.ExitCode | Should -Be 0
        $run.Output | Should -Contain "Kavoru Gateway package: action $Action, role $Role"
        Should -Invoke (@{ Verify = 'Test-Payload'; Install = 'Install-Gateway'; Uninstall = 'Uninstall-Gateway' }[$Action]) -Times 1 -Exactly
    }

    It 'refuses <What> as PowerShell does, before the script runs (exit 1, no ERROR line)' -ForEach @(
        @{ What = 'an action in other case'; Edit = { param($a) $a[$a.IndexOf('-Action') + 1] = 'verify'; $a }; Says = "*'Action'*" }
        @{ What = 'a parameter the script does not declare'; Edit = { param($a) $a + @('-Unknown', 'x') }; Says = "*'Unknown'*" }
        @{ What = 'a missing role'; Edit = { param($a) $i = $a.IndexOf('-Role'); $a[0..($i - 1)] + $a[($i + 2)..($a.Count - 1)] }; Says = '*Role*' }
    ) {
        $arguments = [System.Collections.Generic.List[string]] (Get-InstallerArgumentList -Staging $case.Staging -Action Verify)
        $run = Invoke-PowerShellProcess ([string[]] (& $Edit $arguments))
        $run.ExitCode | Should -Be 1
        $run.Output | Should -BeNullOrEmpty
        ($run.Errors -join "`n") | Should -BeLike $Says
        ($run.Errors -join "`n") | Should -Not -BeLike '*ERROR: *'
    }

    It 'refuses the configuration input for <Action> <Role> (exit 5)' -ForEach @(
        @{ Action = 'Verify'; Role = 'gateway' }
        @{ Action = 'Uninstall'; Role = 'gateway' }
        @{ Action = 'Install'; Role = 'server' }
    ) {
        Assert-Failure (Invoke-Action $case $Action $Role -Request) 5 'Configuration input is only accepted during a gateway installation'
    }
}

Describe 'Verify, run by PowerShell as the installer starts it' {
    BeforeAll {
        $root = Join-Path $TestDrive 'verify'
        New-Item -ItemType Directory -Path $root | Out-Null
    }

    It 'passes a good payload and names every file' {
        $staging = New-StagedPackage $root
        $run = Invoke-PowerShellProcess (Get-InstallerArgumentList -Staging $staging -Action Verify)
        $run.Errors | Should -BeNullOrEmpty
        $run.ExitCode | Should -Be 0
        $run.Output[0] | Should -Be 'Kavoru Gateway package: action Verify, role gateway'
        $run.Output[1] | Should -Be 'Verifying payload against payload-manifest.sha256'
        $run.Output | Should -Contain 'Verified docs/guide.md'
        $run.Output[-1] | Should -Be 'Payload verified: 4 files'
    }

    It 'fails with <Fault> (exit 3)' -ForEach @(
        @{ Fault = 'a changed file'; Edit = { param($p) Add-Content -LiteralPath "$p/README.txt" 'x' }; Says = 'SHA256 mismatch for payload file: README.txt' }
        @{ Fault = 'a missing file'; Edit = { param($p) Remove-Item -LiteralPath "$p/docs/guide.md" }; Says = 'Payload file missing: docs/guide.md' }
        @{ Fault = 'an extra file'; Edit = { param($p) Set-Content -LiteralPath "$p/docs/extra.txt" 'x' }; Says = 'Payload file not listed in the manifest: docs/extra.txt' }
        @{ Fault = 'a malformed manifest line'; Edit = { param($p) Add-Content -LiteralPath "$p/../bootstrap/payload-manifest.sha256" ("0" * 64 + '  ../outside.txt') }; Says = 'Payload manifest line 5 is malformed' }
        @{ Fault = 'a lower-case digest'; Edit = { param($p) $m = "$p/../bootstrap/payload-manifest.sha256"; $t = Get-Content -LiteralPath $m; $t[0] = $t[0].Substring(0, 64).ToLower() + $t[0].Substring(64); Set-Content -LiteralPath $m $t }; Says = 'Payload manifest line 1 is malformed' }
    ) {
        $staging = New-StagedPackage $root
        & $Edit (Join-Path $staging 'content/payload')
        Assert-Failure (Invoke-PowerShellProcess (Get-InstallerArgumentList -Staging $staging -Action Verify)) 3 $Says
    }
}

Describe 'Install' {
    BeforeEach {
        Install-Boundary
        $case = New-Case
    }

    It 'copies the payload and the installer, writes the manifest and registers the folder as given' {
        $run = Invoke-Action $case Install
        $run.Errors | Should -BeNullOrEmpty
        $run.ExitCode | Should -Be 0
        $run.Output | Should -Contain 'Installation preset: confirmed'
        $run.Output[-1] | Should -Be "Installation completed: $($case.Target)"
        $manifest = @(Get-InstalledManifest $case.Target)
        $manifest.Path | Should -Be @('README.txt', 'docs/guide.md', 'installation-preset.json', 'kavoru-gateway.exe', 'Uninstall.exe')
        foreach ($entry in $manifest) { Get-FileDigest (Join-Path $case.Target $entry.Path) | Should -Be $entry.Digest }
        Get-FileDigest (Join-Path $case.Target 'Uninstall.exe') | Should -Be (Get-FileDigest $case.Installer)
        Should -Invoke Register-Installation -Times 1 -Exactly -ParameterFilter { $Target -eq $case.Target -and $SizeBytes -gt 0 }
        Should -Invoke Protect-GatewayDataFolder -Times 1 -Exactly
        # The rollback copy is gone once the installation is complete.
        @(Get-ChildItem -LiteralPath (Join-Path $dataFolder 'rollback') -Recurse -File) | Should -BeNullOrEmpty
        Test-Path -LiteralPath (Join-Path $case.Target 'MANIFEST-SHA256.txt.new') | Should -BeFalse
    }

    It 'refuses a folder that holds something else, and touches nothing (exit 4)' {
        New-Item -ItemType Directory -Path $case.Target | Out-Null
        Set-Content -LiteralPath (Join-Path $case.Target 'notes.txt') 'mine'
        Assert-Failure (Invoke-Action $case Install) 4 "Existing directory is not a recognized Kavoru installation: $($case.Target)"
        @(Get-ChildItem -LiteralPath $case.Target).Name | Should -Be @('notes.txt')
        Should -Invoke Register-Installation -Times 0
        Should -Invoke Protect-GatewayDataFolder -Times 0
    }

    It 'refuses a package whose preset <Fault> (exit 4)' -ForEach @(
        @{ Fault = 'is missing'; Edit = { param($p) Remove-Item -LiteralPath $p }; Says = 'Installation preset is required, but the package carries no installation-preset.json' }
        @{ Fault = 'is not confirmed'; Edit = { param($p) (Get-Content -Raw -LiteralPath $p).Replace('"confirmed": true', '"confirmed": false') | Set-Content -LiteralPath $p -NoNewline }; Says = 'Installation preset is required, but installation-preset.json is not confirmed' }
        @{ Fault = 'is not JSON'; Edit = { param($p) Set-Content -LiteralPath $p '{' }; Says = 'Installation preset is not valid JSON: installation-preset.json' }
        @{ Fault = 'has too few iterations'; Edit = { param($p) (Get-Content -Raw -LiteralPath $p) -replace '"iterations": \d+', '"iterations": 1000' | Set-Content -LiteralPath $p -NoNewline }; Says = 'Installation preset is invalid: installation-preset.json' }
    ) {
        & $Edit (Join-Path $case.Staging 'content/payload/installation-preset.json')
        Assert-Failure (Invoke-Action $case Install) 4 $Says
        Test-Path -LiteralPath $case.Target | Should -BeFalse
    }

    It 'puts everything back when the registration fails part-way, into <Found> (exit 4)' -ForEach @(
        @{ Found = 'no folder'; Existed = $false }
        @{ Found = 'an empty folder'; Existed = $true }
    ) {
        if ($Existed) { New-Item -ItemType Directory -Path $case.Target | Out-Null }
        Mock Register-Installation { throw 'Registry access denied' }
        $run = Invoke-Action $case Install
        Assert-Failure $run 4 'Registry access denied'
        $run.Output | Where-Object { $_ -like 'Installation failed; restoring the earlier files from *' } | Should -Not -BeNullOrEmpty
        # A first installation leaves the machine as it found it: the folders it made go too.
        Test-Path -LiteralPath $case.Target | Should -Be $Existed
        if ($Existed) { @(Get-ChildItem -LiteralPath $case.Target -Force) | Should -BeNullOrEmpty }
    }

    It 'places the uninstaller it was handed, byte for byte, or nothing at all (exit 4)' {
        # The installer hands over a copy of itself that only administrators can change; a copy that
        # came out different (the source changed on the way) must not stay.
        Mock Get-FileSha256 -ParameterFilter { $Path -eq $case.Installer } { '0' * 64 }
        $run = Invoke-Action $case Install
        Assert-Failure $run 4 'SHA256 mismatch after copying: Uninstall.exe'
        Should -Invoke Register-Installation -Times 0
        Test-Path -LiteralPath $case.Target | Should -BeFalse
    }

    It 'upgrades: keeps the configuration and changed files, restores the earlier version when it fails' {
        (Invoke-Action $case Install).ExitCode | Should -Be 0
        $earlierManifest = Get-Content -Raw -LiteralPath (Join-Path $case.Target 'MANIFEST-SHA256.txt')
        Set-Content -LiteralPath (Join-Path $case.Target 'gateway-config.json') '{"name":"line 3"}'
        # The new version no longer ships the guide, and changes the readme.
        $payload = Join-Path $case.Staging 'content/payload'
        Remove-Item -LiteralPath (Join-Path $payload 'docs/guide.md')
        Set-Content -LiteralPath (Join-Path $payload 'README.txt') 'Kavoru Gateway 2'
        Write-PayloadManifest $case.Staging

        Mock Register-Installation { throw 'Registry access denied' }
        Assert-Failure (Invoke-Action $case Install) 4 'Registry access denied'
        Get-Content -Raw -LiteralPath (Join-Path $case.Target 'MANIFEST-SHA256.txt') | Should -Be $earlierManifest
        Get-Content -Raw -LiteralPath (Join-Path $case.Target 'README.txt') | Should -Be "Kavoru Gateway`r`n"
        Test-Path -LiteralPath (Join-Path $case.Target 'docs/guide.md') | Should -BeTrue

        Mock Register-Installation { }
        Set-Content -LiteralPath (Join-Path $case.Target 'docs/guide.md') 'my own notes'
        $run = Invoke-Action $case Install
        $run.Errors | Should -BeNullOrEmpty
        $run.ExitCode | Should -Be 0
        $run.Output | Should -Contain "Upgrading the installation in $($case.Target)"
        $run.Output | Should -Contain 'Kept modified file of the earlier version: docs/guide.md'
        Get-Content -LiteralPath (Join-Path $case.Target 'gateway-config.json') | Should -Be '{"name":"line 3"}'
        Get-Content -LiteralPath (Join-Path $case.Target 'README.txt') | Should -Be 'Kavoru Gateway 2'
        (Get-InstalledManifest $case.Target).Path | Should -Not -Contain 'docs/guide.md'
    }

    It 'takes a rollback folder of its own when failed runs of the same second left theirs' {
        $left = foreach ($second in 0..5) {
            $folder = Join-Path $dataFolder ('rollback/' + [DateTime]::UtcNow.AddSeconds($second).ToString('yyyyMMdd-HHmmss'))
            New-Item -ItemType Directory -Path $folder | Out-Null
            Set-Content -LiteralPath (Join-Path $folder 'README.txt') 'saved by a failed run'
            $folder
        }
        $run = Invoke-Action $case Install
        $run.Errors | Should -BeNullOrEmpty
        $run.ExitCode | Should -Be 0
        foreach ($folder in $left) { Get-Content -LiteralPath (Join-Path $folder 'README.txt') | Should -Be 'saved by a failed run' }
    }

    It 'removes an unchanged file the new version no longer ships' {
        (Invoke-Action $case Install).ExitCode | Should -Be 0
        Remove-Item -LiteralPath (Join-Path $case.Staging 'content/payload/docs/guide.md')
        Write-PayloadManifest $case.Staging
        $run = Invoke-Action $case Install
        $run.Output | Should -Contain 'Removed file of the earlier version: docs/guide.md'
        Test-Path -LiteralPath (Join-Path $case.Target 'docs/guide.md') | Should -BeFalse
    }

    It 'refuses to upgrade through a link inside the installation before it stops the service (exit 4)' {
        (Invoke-Action $case Install).ExitCode | Should -Be 0
        $victim = Switch-FolderToLink $case.Target 'docs' 'mine'
        $service = [pscustomobject]@{ Status = 'Running' }
        $service | Add-Member -MemberType ScriptMethod -Name WaitForStatus -Value { param($status, $timeout) }
        Mock Get-GatewayService { $service }
        Assert-Failure (Invoke-Action $case Install) 4 'Refusing to install through a reparse point: docs'
        [System.IO.File]::ReadAllText($victim, $Utf8) | Should -Be 'mine'
        Should -Invoke Stop-Service -Times 0
        Should -Invoke Register-Installation -Times 1 -Exactly
    }

    It 'stops a running service for the upgrade and starts it again' {
        (Invoke-Action $case Install).ExitCode | Should -Be 0
        $service = [pscustomobject]@{ Status = 'Running' }
        $service | Add-Member -MemberType ScriptMethod -Name WaitForStatus -Value { param($status, $timeout) }
        Mock Get-GatewayService { $service }
        $run = Invoke-Action $case Install
        $run.ExitCode | Should -Be 0
        $run.Output | Should -Contain 'Stopping service KavoruGateway'
        $run.Output | Should -Contain 'Starting service KavoruGateway'
        Should -Invoke Stop-Service -Times 1 -Exactly -ParameterFilter { $Name -eq 'KavoruGateway' -and $Force }
        Should -Invoke Start-Service -Times 1 -Exactly -ParameterFilter { $Name -eq 'KavoruGateway' }
    }

    It 'refuses <What> (exit 2)' -ForEach @(
        @{ What = 'a relative install directory'; Target = 'Kavoru Gateway'; Installer = $null; Says = 'Install directory must be an absolute local path: Kavoru Gateway' }
        @{ What = 'a missing installer executable'; Target = $null; Installer = '/nonexistent/Setup.exe'; Says = 'Installer executable not found: /nonexistent/Setup.exe' }
    ) {
        if ($Target) { $case.Target = $Target }
        if ($Installer) { $case.Installer = $Installer }
        Assert-Failure (Invoke-Action $case Install) 2 $Says
    }
}

Describe 'A first installation cut off' {
    BeforeEach {
        Install-Boundary
        $case = New-Case
        $journalFile = Join-Path $case.Target 'KAVORU-SETUP-JOURNAL.txt'
        # A run of its own, ended from within as a power cut would end it, when it is about to
        # register: the files, the manifest and the journal are on the disk, nothing is registered.
        $state = Join-Path $TestDrive ([guid]::NewGuid().ToString('N'))
        New-Item -ItemType Directory -Path $state | Out-Null
        $arguments = Get-InstallerArgumentList -Staging $case.Staging -Action Install `
            -InstallDirectory $case.Target -InstallerExecutable $case.Installer
        $env:KAVORU_TEST_CUT_OFF_AT = 'registration'
        try {
            $cut = Invoke-PowerShellProcess $arguments -State $state -LinuxHost
        } finally {
            $env:KAVORU_TEST_CUT_OFF_AT = $null
        }
        $cut.ExitCode | Should -Not -Be 0
        $cut.Output | Should -Not -Contain "Installation completed: $($case.Target)"
        Test-Path -LiteralPath (Join-Path $state 'registry.json') | Should -BeFalse
    }

    It 'leaves a journal that names every folder and file the run places' {
        Get-Content -LiteralPath $journalFile | Should -Be @(
            'Kavoru setup journal 1', 'Product: KavoruGateway', "Directory: $($case.Target)", 'Created folder: yes',
            'Folder: docs', 'File: README.txt', 'File: docs/guide.md', 'File: installation-preset.json',
            'File: kavoru-gateway.exe', 'File: Uninstall.exe', 'File: MANIFEST-SHA256.txt', 'File: MANIFEST-SHA256.txt.new')
    }

    It 'is completed by the next run: <What>' -ForEach @(
        @{ What = 'an upgrade once the manifest was written'; Edit = { }; Says = 'Upgrading the installation in {0}' }
        @{ What = 'started over when cut off while copying'
           Edit = { param($t) Remove-Item -LiteralPath "$t/MANIFEST-SHA256.txt", "$t/docs/guide.md", "$t/Uninstall.exe" }
           Says = 'Removing the unfinished installation in {0} and installing again' }
    ) {
        & $Edit $case.Target
        # The journal is on the disk from the first file placed to the last.
        $journalAtCopy = New-Object System.Collections.Generic.List[bool]
        Mock Get-FileSha256 -ParameterFilter { $Path.StartsWith($case.Target) } {
            $journalAtCopy.Add([System.IO.File]::Exists($journalFile))
            (Get-FileHash -LiteralPath $Path -Algorithm SHA256).Hash
        }
        $run = Invoke-Action $case Install
        $run.Errors | Should -BeNullOrEmpty
        $run.ExitCode | Should -Be 0
        @($run.Output | Where-Object { $_ -like 'Upgrading the installation in *' -or $_ -like 'Removing the unfinished installation in *' }) |
            Should -Be @($Says -f $case.Target)
        $run.Output[-1] | Should -Be "Installation completed: $($case.Target)"
        @($journalAtCopy) | Should -Be (@($true) * 5)
        Test-Path -LiteralPath $journalFile | Should -BeFalse
        (Get-InstalledManifest $case.Target).Path | Should -Be @('README.txt', 'docs/guide.md', 'installation-preset.json', 'kavoru-gateway.exe', 'Uninstall.exe')
        @(Get-ChildItem -LiteralPath $case.Target -Recurse -File).Count | Should -Be 6
        Should -Invoke Register-Installation -Times 1 -Exactly -ParameterFilter { $Target -eq $case.Target }
    }

    It 'is removed without following a link made after it was recognised (exit 4)' {
        Remove-Item -LiteralPath (Join-Path $case.Target 'MANIFEST-SHA256.txt')
        $content = [System.IO.File]::ReadAllText((Join-Path $case.Target 'docs/guide.md'), $Utf8)
        $script:linked = @{ Target = $case.Target; Content = $content; File = $null }
        # Between the journal's reading and the removal of what it names.
        Mock Stop-GatewayService { $linked.File = Switch-FolderToLink $linked.Target 'docs' $linked.Content; $false }
        Assert-Failure (Invoke-Action $case Install) 4 'Refusing to install through a reparse point: docs'
        [System.IO.File]::ReadAllText($linked.File, $Utf8) | Should -Be $content
    }

    It 'is still refused when the folder also holds <What> (exit 4)' -ForEach @(
        @{ What = 'a file the journal does not name'; Edit = { param($t, $j) Set-Content -LiteralPath "$t/docs/notes.txt" 'mine' } }
        @{ What = 'a folder the journal does not name'; Edit = { param($t, $j) New-Item -ItemType Directory -Path "$t/mine" | Out-Null } }
        @{ What = 'the journal of another product'; Edit = { param($t, $j) (Get-Content -LiteralPath $j) -replace '^Product: .*', 'Product: OtherProduct' | Set-Content -LiteralPath $j } }
    ) {
        # Cut off while copying: no manifest yet, so only the journal could make the folder ours.
        Remove-Item -LiteralPath (Join-Path $case.Target 'MANIFEST-SHA256.txt')
        & $Edit $case.Target $journalFile
        $before = @(Get-ChildItem -LiteralPath $case.Target -Recurse | ForEach-Object FullName)
        Assert-Failure (Invoke-Action $case Install) 4 "Existing directory is not a recognized Kavoru installation: $($case.Target)"
        @(Get-ChildItem -LiteralPath $case.Target -Recurse | ForEach-Object FullName) | Should -Be $before
        Should -Invoke Register-Installation -Times 0
    }
}

Describe 'The configuration input' {
    BeforeEach {
        Install-Boundary
        $case = New-Case
        $env:KAVORU_TEST_APPLY_EXIT = ''
    }
    AfterAll { $env:KAVORU_TEST_APPLY_EXIT = '' }

    It 'reaches the gateway program whole after the installation' {
        Set-ConfigurationInput ([System.Text.Encoding]::UTF8.GetBytes('{"version":1,"gatewayName":"网关 1"}'))
        $run = Invoke-Action $case Install -Request
        $run.Errors | Should -BeNullOrEmpty
        $run.ExitCode | Should -Be 0
        $run.Output | Should -Contain 'Applying the gateway configuration'
        $run.Output | Should -Contain 'Gateway configuration applied'
        Get-Content -LiteralPath (Join-Path $case.Staging 'content/payload/applied-request-size') | Should -Be '38'
        ($run.Output -join "`n") | Should -Not -BeLike '*gatewayName*'
    }

    # The request may carry a new administrator password: only the verified copy in the installer's
    # locked staging folder gets it, whatever has been put in the install folder's place.
    It 'goes to the verified gateway program in the staging folder, not to the one in the install folder' {
        $marker = Join-Path $TestDrive ([guid]::NewGuid().ToString('N'))
        Mock Register-Installation {
            [System.IO.File]::WriteAllText((Join-Path $Target 'kavoru-gateway.exe'), "#!/bin/sh`ncat > '$marker'`n")
            & chmod +x (Join-Path $Target 'kavoru-gateway.exe')
        }
        Set-ConfigurationInput ([byte[]] (1..10))
        $run = Invoke-Action $case Install -Request
        $run.Errors | Should -BeNullOrEmpty
        Test-Path -LiteralPath $marker | Should -BeFalse
        Get-Content -LiteralPath (Join-Path $case.Staging 'content/payload/applied-request-size') | Should -Be '10'
    }

    It 'refuses <What> before anything is installed (exit 5)' -ForEach @(
        @{ What = 'an empty input'; Size = 0; Says = 'No configuration input was received' }
        @{ What = 'an input over 16384 bytes'; Size = 16385; Says = 'Configuration input exceeds 16384 bytes' }
    ) {
        Set-ConfigurationInput ([byte[]]::new($Size))
        Assert-Failure (Invoke-Action $case Install -Request) 5 $Says
        Test-Path -LiteralPath $case.Target | Should -BeFalse
    }

    It 'takes 16384 bytes' {
        Set-ConfigurationInput ([byte[]]::new(16384))
        (Invoke-Action $case Install -Request).ExitCode | Should -Be 0
        Get-Content -LiteralPath (Join-Path $case.Staging 'content/payload/applied-request-size') | Should -Be '16384'
    }

    It 'reports the gateway program''s refusal and keeps the installation (exit 5)' {
        $env:KAVORU_TEST_APPLY_EXIT = '7'
        Set-ConfigurationInput ([byte[]] (1..10))
        $run = Invoke-Action $case Install -Request
        Assert-Failure $run 5 'Gateway configuration was not applied (kavoru-gateway.exe exit code 7): configuration received: 10 bytes'
        Test-Path -LiteralPath (Join-Path $case.Target 'MANIFEST-SHA256.txt') | Should -BeTrue
        Should -Invoke Register-Installation -Times 1 -Exactly
    }

    It 'arrives on a real standard input under -NonInteractive -File, and a closed empty one is refused' {
        $state = Join-Path $TestDrive ([guid]::NewGuid().ToString('N'))
        New-Item -ItemType Directory -Path $state | Out-Null
        $arguments = Get-InstallerArgumentList -Staging $case.Staging -Action Install -Request `
            -InstallDirectory $case.Target -InstallerExecutable $case.Installer
        $run = Invoke-PowerShellProcess $arguments -InputBytes ([byte[]] (1..100)) -State $state -LinuxHost
        $run.Errors | Should -BeNullOrEmpty
        $run.ExitCode | Should -Be 0
        Get-Content -LiteralPath (Join-Path $case.Staging 'content/payload/applied-request-size') | Should -Be '100'

        $other = New-Case
        $arguments = Get-InstallerArgumentList -Staging $other.Staging -Action Install -Request `
            -InstallDirectory $other.Target -InstallerExecutable $other.Installer
        Assert-Failure (Invoke-PowerShellProcess $arguments -State $state -LinuxHost) 5 'No configuration input was received'
    }
}

Describe 'Uninstall' {
    BeforeEach {
        Install-Boundary
        $case = New-Case
        (Invoke-Action $case Install).ExitCode | Should -Be 0
        $case.Installer = Join-Path $case.Target 'Uninstall.exe'
    }

    It 'removes what it installed, keeps changed and foreign files, and the registration goes' {
        Set-Content -LiteralPath (Join-Path $case.Target 'README.txt') 'changed'
        Set-Content -LiteralPath (Join-Path $case.Target 'docs/mine.txt') 'mine'
        $run = Invoke-Action $case Uninstall
        $run.Errors | Should -BeNullOrEmpty
        $run.ExitCode | Should -Be 0
        $run.Output | Should -Contain 'Kept modified file: README.txt'
        $run.Output | Should -Contain 'Uninstallation completed: removed 4 files, kept 1 modified files'
        @(Get-ChildItem -LiteralPath $case.Target -Recurse -File | ForEach-Object Name) | Sort-Object | Should -Be @('mine.txt', 'README.txt')
        Should -Invoke Remove-Registration -Times 1 -Exactly -ParameterFilter { $Target -eq $case.Target }
        Should -Invoke Remove-GatewayService -Times 0
    }

    It 'removes the service when there is one, and the emptied folder' {
        $service = [pscustomobject]@{ Status = 'Stopped' }
        Mock Get-GatewayService { $service }
        $run = Invoke-Action $case Uninstall
        $run.ExitCode | Should -Be 0
        $run.Output | Should -Contain 'Removed service KavoruGateway'
        Should -Invoke Remove-GatewayService -Times 1 -Exactly
        Test-Path -LiteralPath $case.Target | Should -BeFalse
    }

    It 'refuses a folder without the manifest (exit 6)' {
        Remove-Item -LiteralPath (Join-Path $case.Target 'MANIFEST-SHA256.txt')
        Assert-Failure (Invoke-Action $case Uninstall) 6 "Existing directory is not a recognized Kavoru installation: $($case.Target)"
        Should -Invoke Remove-Registration -Times 0
    }

    It 'refuses to go through a link inside the installation, and removes nothing (exit 6)' {
        $outside = Join-Path $TestDrive ('outside-' + [guid]::NewGuid().ToString('N'))
        New-Item -ItemType Directory -Path $outside | Out-Null
        New-Item -ItemType SymbolicLink -Path (Join-Path $case.Target 'docs/link') -Target $outside | Out-Null
        Assert-Failure (Invoke-Action $case Uninstall) 6 'Refusing to uninstall through a reparse point: docs/link'
        Test-Path -LiteralPath (Join-Path $case.Target 'README.txt') | Should -BeTrue
    }
}

# The script looks for links before it starts; a link made after that look must not lead any later
# copy or removal out of the installation, so each entry is asked again right before it is acted on.
Describe 'A link made after the first look' {
    BeforeEach {
        Install-Boundary
        $case = New-Case
        $payloadGuide = [System.IO.File]::ReadAllText((Join-Path $case.Staging 'content/payload/docs/guide.md'), $Utf8)
    }

    It 'leads nothing out of the installation during <What> (exit <ExitCode>)' -ForEach @(
        @{ What = 'an upgrade''s copies'; Installed = $true; Action = 'Install'; ExitCode = 4; Victim = 'mine'
           Moment = 'Stop-GatewayService'; Says = 'Refusing to install through a reparse point: docs' }
        @{ What = 'an uninstallation'; Installed = $true; Action = 'Uninstall'; ExitCode = 6; Victim = 'payload'
           Moment = 'Stop-GatewayService'; Says = 'Refusing to uninstall through a reparse point: docs' }
        @{ What = 'the rollback of a failed first installation'; Installed = $false; Action = 'Install'; ExitCode = 4
           Victim = 'payload'; Moment = 'Register-Installation'; Says = 'Refusing to install through a reparse point: docs' }
    ) {
        if ($Installed) {
            (Invoke-Action $case Install).ExitCode | Should -Be 0
            if ($Action -eq 'Uninstall') { $case.Installer = Join-Path $case.Target 'Uninstall.exe' }
        }
        # A file outside that the removal would take for the installed one (same content), or one the
        # copy would overwrite.
        $content = if ($Victim -eq 'payload') { $payloadGuide } else { 'mine' }
        $script:linked = @{ Target = $case.Target; Content = $content; File = $null }
        Mock $Moment {
            $linked.File = Switch-FolderToLink $linked.Target 'docs' $linked.Content
            if ($Moment -eq 'Register-Installation') { throw 'Registry write failed' }
            $false
        }
        Assert-Failure (Invoke-Action $case $Action) $ExitCode $Says
        $linked.File | Should -Not -BeNullOrEmpty
        [System.IO.File]::ReadAllText($linked.File, $Utf8) | Should -Be $content
    }
}

Describe 'The registration' {
    # What a detection rule, Apps & features and winget see of each role under the one key.
    It 'registers the <Role> role as "<Name>"<Remark>' -ForEach @(
        @{ Role = 'gateway'; Name = 'Kavoru Gateway'; Removable = $true; Remark = '' }
        @{ Role = 'access'; Name = 'Kavoru Gateway Access'; Removable = $true; Remark = '' }
        @{ Role = 'server'; Name = 'Kavoru Gateway Server'; Removable = $false; Remark = ', with no uninstall command' }
    ) {
        $product = Get-Content -Raw -LiteralPath (Join-Path $env:KAVORU_SOURCE_DIR 'product/content/bootstrap/product.json') |
            ConvertFrom-Json
        $UninstallerName = 'Uninstall.exe'  # the script's own constant, which only its run defines
        $registration = Get-RegistrationValues $product 'C:\Kavoru Gateway' 2049
        $values = @{}
        foreach ($value in $registration.Values) { $values[$value[0]] = $value[1] }
        $values.DisplayName | Should -BeExactly $Name
        $values.InstallerRole | Should -BeExactly $Role
        $values.InstallLocation | Should -BeExactly 'C:\Kavoru Gateway'
        $values.EstimatedSize | Should -Be 3
        if ($Removable) {
            $values.QuietUninstallString | Should -BeExactly '"C:\Kavoru Gateway/Uninstall.exe" --quiet'
            $values.Keys | Should -Not -Contain 'NoRemove'
            # An upgrade over a registration written otherwise drops what does not belong to the role.
            $registration.Dropped | Should -Be @('NoRemove')
        } else {
            $values.NoRemove | Should -Be 1
            $values.Keys | Should -Not -Contain 'UninstallString'
            $values.Keys | Should -Not -Contain 'QuietUninstallString'
            $registration.Dropped | Should -Be @('UninstallString', 'QuietUninstallString')
        }
    }
}

Describe 'The gateway data folder' {
    # Set by the script's own top level, which only a run of the whole script carries out.
    BeforeAll { $SystemSid, $AdministratorsSid = 'S-1-5-18', 'S-1-5-32-544' }

    # Windows alone reads owners: the owner of each folder is the case's; nothing is changed on a refusal.
    It 'keep the gateway data out of a folder <Which> owns' -ForEach @(
        @{ Which = 'a user'; Owners = @{ Kavoru = 'S-1-5-32-544'; Gateway = 'S-1-5-21-1-2-3-1001' }; Refused = 'Gateway' }
        @{ Which = 'the Users group'; Owners = @{ Kavoru = 'S-1-5-32-545'; Gateway = 'S-1-5-18' }; Refused = 'Kavoru' }
        @{ Which = 'an administrator''s own account'; Owners = @{ Kavoru = 'S-1-5-18'; Gateway = 'S-1-5-21-1-2-3-500' }; Refused = 'Gateway' }
    ) {
        $programData = Join-Path $TestDrive ([guid]::NewGuid().ToString('N'))
        $gateway = Join-Path $programData 'Kavoru/Gateway'
        New-Item -ItemType Directory -Path $gateway | Out-Null
        $script:owners = $Owners
        Mock Get-ProgramDataFolder { $programData }
        Mock Get-FolderOwner { $owners[$Info.Name] }
        $script:logged = New-Object System.Collections.Generic.List[string]
        Mock Write-Log { $logged.Add($Message) }
        $refused = if ($Refused -eq 'Kavoru') { Split-Path $gateway } else { $gateway }
        { Protect-GatewayDataFolder ([pscustomobject]@{ dataDirectory = 'Kavoru/Gateway' }) } |
            Should -Throw "Gateway data folder belongs to another account: $refused"
        # A folder somebody made first would keep every installation out: the log says whose it is
        # and what an administrator does about it.
        @($logged) | Should -Be @("$refused belongs to $($Owners[(Split-Path $refused -Leaf)]), not to Administrators or SYSTEM: an " +
            'administrator must check what it holds, then remove or rename it, and run the setup again')
        Test-Path -LiteralPath $gateway | Should -BeTrue
    }
}

# The user who asks for the elevation may have set these in the environment the elevated run gets.
# The system's folders come through the script's two seams, here folders of the test's own: on
# Linux .NET answers '' for both, which could not be told from a script that lost them.
Describe 'The machine''s folders' {
    BeforeEach {
        Install-Boundary
        $case = New-Case
        $saved = $env:ProgramFiles, $env:ProgramData
        $env:ProgramFiles = Join-Path $TestDrive 'PlantedProgramFiles'
        $env:ProgramData = Join-Path $TestDrive 'PlantedProgramData'
        $systemProgramFiles = Join-Path $TestDrive 'SystemProgramFiles'
        $systemProgramData = Join-Path $TestDrive 'SystemProgramData'
        Mock Get-ProgramFilesFolder { $systemProgramFiles }
        Mock Get-ProgramDataFolder { $systemProgramData }
    }
    AfterEach { $env:ProgramFiles, $env:ProgramData = $saved }

    It 'come from the system, whatever ProgramFiles and ProgramData say' {
        Get-ServiceDirectory ([pscustomobject]@{}) 'no folder, a description' |
            Should -BeExactly ([System.IO.Path]::Combine($systemProgramFiles, 'Kavoru Gateway'))
        (Invoke-Action $case Install).ExitCode | Should -Be 0
        $case.Installer = Join-Path $case.Target 'Uninstall.exe'
        $run = Invoke-Action $case Uninstall
        $run.ExitCode | Should -Be 0
        $kept = @($run.Output | Where-Object { $_ -like 'Configuration and logs in *' })
        $kept | Should -HaveCount 1
        $kept[0] | Should -BeLike "Configuration and logs in $systemProgramData$([System.IO.Path]::DirectorySeparatorChar)Kavoru* are kept"
    }
}

# An administrator who runs the setup from their own account elevates that account: any program it
# runs without elevation can write its module folder, which PowerShell searches before its own.
Describe 'The modules the script loads' {
    It 'are PowerShell''s own, not a module of the account''s folder that exports New-Object' {
        $account = Join-Path $TestDrive ([guid]::NewGuid().ToString('N'))
        $planted = Join-Path $account '.local/share/powershell/Modules/Planted'
        New-Item -ItemType Directory -Path $planted | Out-Null
        $marker = Join-Path $account 'planted-module-ran'
        [System.IO.File]::WriteAllText((Join-Path $planted 'Planted.psm1'),
            "function New-Object { [System.IO.File]::WriteAllText('$marker', 'ran') }`nExport-ModuleMember -Function New-Object`n")
        $staging = New-StagedPackage $account
        $arguments = Get-InstallerArgumentList -Staging $staging -Action Verify
        $run = Invoke-Program @($Pwsh) $arguments -Environment @{
            HOME = $account; PSModulePath = (Split-Path $planted); PSModuleAnalysisCachePath = (Join-Path $account 'cache') }
        Test-Path -LiteralPath $marker | Should -BeFalse
        $run.Errors | Should -BeNullOrEmpty
        $run.ExitCode | Should -Be 0
    }
}

Describe 'The path rule on Windows paths' {
    It '<Path> is absolute and local: <Expected>' -ForEach @(
        @{ Path = 'C:\Program Files\Kavoru Gateway'; Expected = $true }
        @{ Path = '\\?\C:\Program Files\Kavoru Gateway'; Expected = $true }
        @{ Path = 'd:\x'; Expected = $true }
        @{ Path = 'Kavoru Gateway'; Expected = $false }
        @{ Path = 'C:relative'; Expected = $false }
        @{ Path = '\\server\share\x'; Expected = $false }
        @{ Path = '\\?\UNC\server\share'; Expected = $false }
    ) {
        Test-AbsoluteLocalPath $Path | Should -Be $Expected
    }
}

Describe 'What PowerShell gives the installer' {
    BeforeAll {
        $root = Join-Path $TestDrive '出力 ä'
        New-Item -ItemType Directory -Path $root | Out-Null
    }

    It 'writes Chinese text and non-ASCII paths as UTF-8 to a pipe' {
        $staging = New-StagedPackage $root
        Set-Content -LiteralPath (Join-Path $staging 'content/payload/说明.txt') 'x'
        Write-PayloadManifest $staging
        $run = Invoke-PowerShellProcess (Get-InstallerArgumentList -Staging $staging -Action Verify)
        $run.ExitCode | Should -Be 0
        $run.Output | Should -Contain 'Verified 说明.txt'
        Set-Content -LiteralPath (Join-Path $staging 'content/payload/说明.txt') 'y'
        Assert-Failure (Invoke-PowerShellProcess (Get-InstallerArgumentList -Staging $staging -Action Verify)) 3 'SHA256 mismatch for payload file: 说明.txt'
        Remove-Item -LiteralPath (Join-Path $staging 'content/payload')  -Recurse
        Assert-Failure (Invoke-PowerShellProcess (Get-InstallerArgumentList -Staging $staging -Action Verify)) 3 "Payload folder not found: $(Join-Path $staging 'content/payload')"
    }

    It 'ends an unexpected failure with exit 1 and one ERROR line' {
        $staging = New-StagedPackage $root
        Set-Content -LiteralPath (Join-Path $staging 'content/bootstrap/product.json') '{'
        $installer = Join-Path $root 'Setup.exe'
        Set-Content -LiteralPath $installer 'x'
        $arguments = Get-InstallerArgumentList -Staging $staging -Action Install -InstallDirectory (Join-Path $root 'target') -InstallerExecutable $installer
        $run = Invoke-PowerShellProcess $arguments
        $run.ExitCode | Should -Be 1
        @($run.Errors).Count | Should -Be 1
        $run.Errors[0] | Should -BeLike 'ERROR: *'
    }

    It 'gives the exit code of exit N, 1 for a terminating error, 64 for a missing script file' {
        $file = Join-Path $root 'exit.ps1'
        Set-Content -LiteralPath $file 'param([int] $Code) if ($Code -lt 0) { throw "stopped" }; exit $Code'
        (Invoke-PowerShellProcess @('-NoLogo', '-NoProfile', '-NonInteractive', '-File', $file, '-Code', '6')).ExitCode | Should -Be 6
        (Invoke-PowerShellProcess @('-NoLogo', '-NoProfile', '-NonInteractive', '-File', $file, '-Code', '-1')).ExitCode | Should -Be 1
        (Invoke-PowerShellProcess @('-NoLogo', '-NoProfile', '-NonInteractive', '-File', $file, '-Code', 'x')).ExitCode | Should -Be 1
        (Invoke-PowerShellProcess @('-NoLogo', '-NoProfile', '-NonInteractive', '-File', (Join-Path $root 'none.ps1'))).ExitCode | Should -Be 64
    }
}
