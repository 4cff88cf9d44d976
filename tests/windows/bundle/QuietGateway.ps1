# Windows only, as an administrator: the gateway's quiet installation, upgrade and uninstallation
# through the real install script and the system's powershell.exe, as a deployment tool runs them:
# install, upgrade, uninstall by the setup file from outside the install folder, install again,
# uninstall by the installed Uninstall.exe (its registration's QuietUninstallString). It refuses to
# start on a machine where the gateway is installed already: it would remove that installation.
#
#   powershell -ExecutionPolicy Bypass -File QuietGateway.ps1 -Installer <KavoruGatewaySetup.exe>
param([Parameter(Mandatory = $true)] [string] $Installer)
Set-StrictMode -Version 3.0
$ErrorActionPreference = 'Stop'

$registration = 'HKLM:\Software\Microsoft\Windows\CurrentVersion\Uninstall\KavoruGateway'
$installed = 'KAVORU_NATIVE_INSTALLER_INSTALLED role=gateway management=http://127.0.0.1:20709/#/admin'
$uninstalled = 'KAVORU_NATIVE_INSTALLER_UNINSTALLED role=gateway'
$script:failures = 0

function Fail([string] $Message) {
    Write-Output "FAIL: $Message"
    $script:failures++
}

# Runs a program with redirected output, as a deployment tool does, to its end.
function Invoke-Quiet([string] $Step, [string] $Program, [string[]] $Arguments) {
    $out = Join-Path $env:TEMP "kavoru-quiet-$Step.out"
    $err = Join-Path $env:TEMP "kavoru-quiet-$Step.err"
    $process = Start-Process -FilePath $Program -ArgumentList ($Arguments -join ' ') -NoNewWindow -PassThru `
        -RedirectStandardOutput $out -RedirectStandardError $err
    $null = $process.Handle
    $process.WaitForExit()
    $result = [pscustomobject]@{
        Code = $process.ExitCode
        Output = [System.IO.File]::ReadAllText($out)
        Errors = [System.IO.File]::ReadAllText($err)
    }
    # Not into the function's output, which is the result.
    [Console]::Out.WriteLine("STEP $Step`: exit code $($result.Code)")
    $result
}

function Get-Registration {
    Get-ItemProperty -LiteralPath $registration -ErrorAction SilentlyContinue
}

function Assert-Installed([string] $Step, $Run) {
    if ($Run.Code -ne 0) { Fail "$Step ended with $($Run.Code): $($Run.Errors)$($Run.Output)"; return }
    if (-not $Run.Output.Contains($installed)) { Fail "$Step printed no result line: $($Run.Output)" }
    $entry = Get-Registration
    if ($null -eq $entry) { Fail "$Step left no registration"; return }
    $uninstaller = Join-Path $entry.InstallLocation 'Uninstall.exe'
    if (-not (Test-Path -LiteralPath $uninstaller -PathType Leaf)) { Fail "$Step placed no $uninstaller" }
    if ($entry.QuietUninstallString -ne "`"$uninstaller`" --quiet") {
        Fail "$Step registered QuietUninstallString $($entry.QuietUninstallString)"
    }
    # The role, which tells the three roles' registrations apart under the one key.
    if ($entry.InstallerRole -cne 'gateway' -or $entry.DisplayName -cne 'Kavoru Gateway') {
        Fail "$Step registered $($entry.DisplayName) / $($entry.InstallerRole)"
    }
}

function Assert-Uninstalled([string] $Step, [string] $Location) {
    if ($null -ne (Get-Registration)) { Fail "$Step left the registration" }
    if (Test-Path -LiteralPath (Join-Path $Location 'Uninstall.exe')) { Fail "$Step left Uninstall.exe in $Location" }
}

if ($null -ne (Get-Registration)) {
    Write-Output 'FAIL: the gateway is installed on this machine already; this test installs and removes it: uninstall it first'
    exit 1
}
$Installer = (Resolve-Path -LiteralPath $Installer).ProviderPath

$run = Invoke-Quiet 'install' $Installer @('--quiet')
$run.Output
Assert-Installed 'install' $run
$run = Invoke-Quiet 'upgrade' $Installer @('--quiet')
Assert-Installed 'upgrade' $run
$location = (Get-Registration).InstallLocation

# The setup file in a tool's cache, outside the install folder, waits for the whole removal.
$cache = Join-Path $env:TEMP ('kavoru-quiet-cache-' + [guid]::NewGuid())
New-Item -ItemType Directory -Path $cache | Out-Null
Copy-Item -LiteralPath $Installer -Destination $cache
$run = Invoke-Quiet 'uninstall' (Join-Path $cache (Split-Path -Leaf $Installer)) @('--uninstall', '--quiet')
if ($run.Code -ne 0 -or -not $run.Output.Contains($uninstalled)) { Fail "uninstall ended with $($run.Code): $($run.Errors)$($run.Output)" }
Assert-Uninstalled 'uninstall' $location

$run = Invoke-Quiet 'reinstall' $Installer @('--quiet')
Assert-Installed 'reinstall' $run
# The installed Uninstall.exe ends when its temporary copy has ended, which moved the running
# Uninstall.exe out of the install folder (Windows renames a running program) and removed the
# product: right after it returns, the registration and the folder are gone.
$entry = Get-Registration
if ($null -ne $entry) {
    $run = Invoke-Quiet 'uninstaller' (Join-Path $entry.InstallLocation 'Uninstall.exe') @('--quiet')
    if ($run.Code -ne 0 -or -not $run.Output.Contains($uninstalled)) {
        Fail "Uninstall.exe --quiet ended with $($run.Code): $($run.Errors)$($run.Output)"
    }
    Assert-Uninstalled 'uninstaller' $entry.InstallLocation
    if (Test-Path -LiteralPath $entry.InstallLocation) { Fail "uninstaller left the folder $($entry.InstallLocation)" }
}

if ($script:failures -gt 0) { exit 1 }
Write-Output 'quiet installation, upgrade and both uninstallations passed'
exit 0
