# The PowerShell stand-in is tied to the install script by one table of cases (cases.json): each
# case runs over a fresh copy of the package the build assembled, by the real script under
# PowerShell on Linux (with the Windows-only commands replaced, tests/native/powershell/LinuxHost.ps1),
# by the stand-in under Wine, and by the real script under PowerShell for Windows under Wine (the
# prefix's system PowerShell, started with a console as the installer starts it), each with the
# installer's argument list. All must give the case's exit code, its one "ERROR: " line (or none)
# and its output lines in order.

BeforeDiscovery {
    $table = Get-Content -Raw -LiteralPath (Join-Path $PSScriptRoot 'cases.json') | ConvertFrom-Json
    $cases = foreach ($case in $table.cases) {
        foreach ($side in 'script', 'stand-in', 'script under Wine') { @{ Case = $case; Side = $side; Name = $case.name } }
    }
}

BeforeAll {
    . (Join-Path $env:KAVORU_SOURCE_DIR 'tests/native/powershell/InstallScriptFixture.ps1')
    $content = $env:KAVORU_PACKAGE_CONTENT
    $wineRun = Join-Path $env:KAVORU_SOURCE_DIR 'scripts/wine-run'
    $standin = $env:KAVORU_STANDIN
    $testChild = $env:KAVORU_TEST_CHILD
    $systemPowerShell = 'C:\windows\system32\WindowsPowerShell\v1.0\powershell.exe'
    # Wine's own line on the Unix standard error of every run of the real PowerShell.
    $wineVolumeLine = 'wine: Read access denied for device L"\\??\\Z:\\", FS volume label and serial are not available.'
    $root = Join-Path $TestDrive 'agreement'
    New-Item -ItemType Directory -Path $root | Out-Null

    # Wine shows the machine's root as drive Z:.
    function ConvertTo-WinePath([string] $Path) { 'Z:' + $Path.Replace('/', '\') }

    # One side's run of one action in a case folder.
    function Invoke-Side([string] $Side, $Folder, [string] $Action, [string] $Role, [string] $InstallDirectory,
                         [string] $Installer, $Request, [string[]] $Extra) {
        $wine = $Side -ne 'script'
        $form = if ($wine) { { param($p) '\\?\' + (ConvertTo-WinePath $p) } } else { { param($p) $p } }
        $installerText = if ($Action -ceq 'Uninstall') { $Installer } else { & $form $Installer }
        if ($wine) {
            if ($InstallDirectory.StartsWith('/')) { $InstallDirectory = ConvertTo-WinePath $InstallDirectory }
            if ($Action -ceq 'Uninstall') { $installerText = ConvertTo-WinePath $Installer }
        }
        $arguments = Get-InstallerArgumentList -Staging $Folder.Staging -Action $Action -Role $Role `
            -InstallDirectory $InstallDirectory -InstallerExecutable $Installer -Request:($null -ne $Request) -PathForm $form
        if ($Action -cne 'Verify') {
            $arguments[[array]::IndexOf($arguments, '-InstallerExecutable') + 1] = $installerText
        }
        $arguments += @($Extra | Where-Object { $null -ne $_ })
        $bytes = if ($null -ne $Request) { [byte[]]::new([int] $Request) } else { $null }
        if ($null -ne $bytes) { [System.Array]::Fill($bytes, [byte] 0x7B) }
        $run = if ($Side -eq 'stand-in') {
            Invoke-Program @($wineRun, $standin) $arguments $bytes
        } elseif ($wine) {
            $code = ConvertTo-WinePath (Join-Path $Folder.State 'exit-code.txt')
            $real = Invoke-Program @($wineRun, $testChild, "hidden-exit-code-to:$code", $systemPowerShell) $arguments $bytes @{ KAVORU_POWERSHELL = 'real' }
            $real.Errors = @($real.Errors | Where-Object { $_ -cne $wineVolumeLine })
            $real
        } else {
            Invoke-PowerShellProcess $arguments -InputBytes $bytes -State $Folder.State -LinuxHost
        }
        $run | Add-Member -NotePropertyName Target -NotePropertyValue $InstallDirectory
        $run | Add-Member -NotePropertyName Installer -NotePropertyValue $installerText
        return $run
    }

    function New-CaseFolder {
        $folder = Join-Path $root ([guid]::NewGuid().ToString('N').Substring(0, 8))
        New-Item -ItemType Directory -Path $folder, (Join-Path $folder 'state') | Out-Null
        $installer = Join-Path $folder 'KavoruGatewaySetup.exe'
        [System.IO.File]::WriteAllBytes($installer, [byte[]] (77, 90, 0, 1))
        [pscustomobject]@{
            Staging = (New-StagedPackage $folder -ContentFrom $content); State = (Join-Path $folder 'state')
            Target = (Join-Path $folder 'Kavoru Gateway'); Installer = $installer
        }
    }

    # What a first installation cut off while copying leaves in its folder: the journal as the
    # script and the stand-in write it (docs/install-script-contract.md), then half of the payload.
    function Write-UnfinishedInstallation($Folder, [string] $Manifest) {
        $payload = @(Get-Content -LiteralPath $Manifest | ForEach-Object { ($_ -split '  ', 2)[1] })
        $files = $payload + @('Uninstall.exe', 'MANIFEST-SHA256.txt', 'MANIFEST-SHA256.txt.new')
        $folders = New-Object System.Collections.Generic.List[string]
        foreach ($file in $files) {
            for ($slash = $file.IndexOf('/'); $slash -ge 0; $slash = $file.IndexOf('/', $slash + 1)) {
                if (-not $folders.Contains($file.Substring(0, $slash))) { $folders.Add($file.Substring(0, $slash)) }
            }
        }
        $product = Get-Content -Raw -LiteralPath (Join-Path $Folder.Staging 'content/bootstrap/product.json') | ConvertFrom-Json
        $lines = @('Kavoru setup journal 1', "Product: $($product.uninstallKey)", "Directory: $($Folder.Target)",
            'Created folder: yes') + @($folders | ForEach-Object { "Folder: $_" }) + @($files | ForEach-Object { "File: $_" })
        New-Item -ItemType Directory -Path $Folder.Target | Out-Null
        [System.IO.File]::WriteAllText((Join-Path $Folder.Target 'KAVORU-SETUP-JOURNAL.txt'), ($lines -join "`r`n") + "`r`n", $Utf8)
        foreach ($file in $payload[0..($payload.Count / 2)]) {
            $destination = Join-Path $Folder.Target $file
            New-Item -ItemType Directory -Path (Split-Path $destination) -Force | Out-Null
            Copy-Item -LiteralPath (Join-Path $Folder.Staging "content/payload/$file") -Destination $destination
        }
    }

    function Resolve-CasePath($Folder, [string] $Name) {
        if ($Name.StartsWith('target/')) { return Join-Path $Folder.Target $Name.Substring(7) }
        return Join-Path $Folder.Staging $Name
    }
}

Describe 'The script and the stand-in agree' {
    It '<Name> (<Side>)' -ForEach $cases {
        $folder = New-CaseFolder
        $role = if ($Case.PSObject.Properties['role']) { $Case.role } else { 'gateway' }
        $installDirectory = if ($Case.PSObject.Properties['installDirectory']) { $Case.installDirectory } else { $folder.Target }
        # An uninstallation is given the registered uninstaller, as the installer does.
        $installer = if ($Case.PSObject.Properties['installer'] -and $Case.installer -eq 'missing') {
            Join-Path $folder.State 'missing.exe'
        } elseif ($Case.action -ceq 'Uninstall') {
            Join-Path $folder.Target 'Uninstall.exe'
        } else {
            $folder.Installer
        }
        $request = if ($Case.PSObject.Properties['request']) { $Case.request } else { $null }
        $extra = @(if ($Case.PSObject.Properties['arguments']) { $Case.arguments })
        $manifest = Join-Path $folder.Staging 'content/bootstrap/payload-manifest.sha256'
        $files = @(Get-Content -LiteralPath $manifest).Count

        $steps = if ($Case.PSObject.Properties['before']) { @($Case.before) } else { @() }
        foreach ($step in $steps) {
            $verb, $what = $step -split ' ', 2
            switch ($verb) {
                'install' {
                    $run = Invoke-Side $Side $folder 'Install' $role $folder.Target $folder.Installer $null @()
                    ($run.Errors -join "`n") | Should -BeNullOrEmpty
                    $run.ExitCode | Should -Be 0
                }
                'change' { Add-Content -LiteralPath (Resolve-CasePath $folder $what) 'changed' }
                'remove' { Remove-Item -LiteralPath (Resolve-CasePath $folder $what) }
                'add' { Set-Content -LiteralPath (Resolve-CasePath $folder $what) 'added' }
                'manifest' { Add-Content -LiteralPath $manifest $what }
                'foreign' {
                    New-Item -ItemType Directory -Path $folder.Target -Force | Out-Null
                    Set-Content -LiteralPath (Join-Path $folder.Target 'notes.txt') 'mine'
                }
                'unfinished' { Write-UnfinishedInstallation $folder $manifest }
                'link' {
                    # The folder moves out and a link to it takes its place.
                    $inside = Resolve-CasePath $folder $what
                    $outside = Join-Path $folder.State ('outside-' + (Split-Path $inside -Leaf))
                    Move-Item -LiteralPath $inside -Destination $outside
                    New-Item -ItemType SymbolicLink -Path $inside -Target $outside | Out-Null
                }
                default { throw "unknown step in cases.json: $step" }
            }
        }

        $run = Invoke-Side $Side $folder $Case.action $role $installDirectory $installer $request $extra
        $expand = {
            param([string] $Text)
            $Text.Replace('{target}', $run.Target).Replace('{installer}', $run.Installer).
                Replace('{files}', [string] $files).Replace('{manifestLines}', [string] @(Get-Content -LiteralPath $manifest).Count)
        }
        $all = @($run.Output) + @($run.Errors)
        $errorLines = @($all | Where-Object { $_ -like 'ERROR: *' })
        $because = "output was:`n$($all -join "`n")"

        $run.ExitCode | Should -Be $Case.exit -Because $because
        if ($null -eq $Case.error) {
            $errorLines | Should -BeNullOrEmpty -Because $because
        } else {
            $errorLines | Should -Be @("ERROR: $(& $expand $Case.error)") -Because $because
            @($run.Errors | Where-Object { $_ -like 'ERROR: *' }).Count | Should -Be 1 -Because 'the ERROR line goes to standard error'
        }
        $position = 0
        foreach ($line in $Case.lines) {
            $wanted = & $expand $line
            while ($position -lt $run.Output.Count -and $run.Output[$position] -cne $wanted) { $position++ }
            $position | Should -BeLessThan $run.Output.Count -Because "'$wanted' is expected in order; $because"
            $position++
        }
    }
}
