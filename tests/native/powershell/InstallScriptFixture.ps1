# What the tests of the install script share: a staged package as the installer extracts it, the
# installer's argument list per action and role, and runs of the script in this process (with
# Pester's mocks in reach) or as a PowerShell process of its own. Dot-sourced by the tests, so
# that the script runs in their scopes, where the mocks are.

$Utf8 = New-Object System.Text.UTF8Encoding($false)
$SourceDir = $env:KAVORU_SOURCE_DIR
$Pwsh = $env:KAVORU_PWSH

function Get-FileDigest([string] $Path) {
    return (Get-FileHash -LiteralPath $Path -Algorithm SHA256).Hash
}

# The payload manifest the build writes: digest, two blanks, path with "/", sorted byte-wise.
function Write-PayloadManifest([string] $Staging) {
    $payload = Join-Path $Staging 'content/payload'
    $paths = [string[]] @(Get-ChildItem -LiteralPath $payload -Recurse -File | ForEach-Object {
        [System.IO.Path]::GetRelativePath($payload, $_.FullName) })
    [System.Array]::Sort($paths, [System.StringComparer]::Ordinal)
    $text = -join @(foreach ($path in $paths) { "$(Get-FileDigest (Join-Path $payload $path))  $path`n" })
    [System.IO.File]::WriteAllText((Join-Path $Staging 'content/bootstrap/payload-manifest.sha256'), $text, $Utf8)
}

# A staging folder with the product's bootstrap (this checkout's script) and a small payload of
# its own, or a copy of a whole assembled package content folder.
function New-StagedPackage([string] $Root, [string] $ContentFrom = '') {
    $staging = Join-Path $Root ('staging-' + [guid]::NewGuid().ToString('N').Substring(0, 8))
    if ($ContentFrom) {
        New-Item -ItemType Directory -Path $staging | Out-Null
        Copy-Item -LiteralPath $ContentFrom -Destination (Join-Path $staging 'content') -Recurse
        return $staging
    }
    $bootstrap = Join-Path $staging 'content/bootstrap'
    $payload = Join-Path $staging 'content/payload'
    New-Item -ItemType Directory -Path $bootstrap, (Join-Path $payload 'docs') | Out-Null
    foreach ($name in 'Install-Package.ps1', 'product.json') {
        Copy-Item -LiteralPath (Join-Path $SourceDir "product/content/bootstrap/$name") -Destination $bootstrap
    }
    Copy-Item -LiteralPath (Join-Path $SourceDir 'product/content/payload/installation-preset.json') -Destination $payload
    [System.IO.File]::WriteAllText((Join-Path $payload 'README.txt'), "Kavoru Gateway`r`n", $Utf8)
    [System.IO.File]::WriteAllText((Join-Path $payload 'docs/guide.md'), "# 快速入门`n", $Utf8)
    # The gateway program's configuration step, as a shell program: it takes the whole request,
    # notes its size beside itself and answers like the real one, or refuses with the exit code
    # the test asks for.
    $gateway = Join-Path $payload 'kavoru-gateway.exe'
    [System.IO.File]::WriteAllText($gateway, @'
#!/bin/sh
[ "$1" = "--installer-config-apply" ] || exit 9
size=$(wc -c | tr -d ' ')
echo "$size" > "$(dirname "$0")/applied-request-size"
if [ -n "$KAVORU_TEST_APPLY_EXIT" ]; then
  printf '{"version":1,"ok":false,"error":"configuration received: %s bytes"}' "$size"
  exit "$KAVORU_TEST_APPLY_EXIT"
fi
printf '{"version":1,"ok":true}'
'@.Replace("`r`n", "`n"), $Utf8)
    & chmod +x $gateway
    Write-PayloadManifest $staging
    return $staging
}

# The installer's argument list, element for element as it builds it (PowerShell's options, the
# script, then the script's parameters for the action and role).
function Get-InstallerArgumentList {
    param(
        [string] $Staging, [string] $Action, [string] $Role = 'gateway',
        [string] $InstallDirectory = '', [string] $InstallerExecutable = '', [switch] $Request,
        [scriptblock] $PathForm = { param($p) $p }
    )
    $arguments = @('-NoLogo', '-NoProfile', '-NonInteractive', '-ExecutionPolicy', 'Bypass',
        '-File', (& $PathForm (Join-Path $Staging 'content/bootstrap/Install-Package.ps1')),
        '-Action', $Action, '-Role', $Role, '-Payload', (& $PathForm (Join-Path $Staging 'content/payload')))
    if ($Action -cne 'Verify') {
        $arguments += '-InstallDirectory', $InstallDirectory, '-InstallerExecutable'
        $arguments += if ($Action -ceq 'Uninstall') { $InstallerExecutable } else { & $PathForm $InstallerExecutable }
    }
    if ($Request) { $arguments += '-GatewayConfiguration' }
    if ($Action -ceq 'Install' -and $Role -ne 'server') { $arguments += '-RequireInstallationPreset' }
    return , $arguments
}

function Split-Lines([string] $Text) {
    if ($Text -eq '') { return , @() }
    return , @($Text.Replace("`r`n", "`n").TrimEnd("`n").Split("`n"))
}

# Runs the script named after -File in the arguments in this process, so that mocks of the
# caller's scope replace the script's own commands. Output and error lines are caught from the
# console, as the installer's pipe would get them.
function Invoke-ScriptInProcess([string[]] $Arguments) {
    $file = [array]::IndexOf($Arguments, '-File')
    $tokens = foreach ($argument in $Arguments[($file + 2)..($Arguments.Count - 1)]) {
        if ($argument -match '^-[A-Za-z]+$') { $argument } else { "'" + $argument.Replace("'", "''") + "'" }
    }
    $command = [scriptblock]::Create("& '$($Arguments[$file + 1].Replace("'", "''"))' $($tokens -join ' ')")
    $out = New-Object System.IO.StringWriter
    $err = New-Object System.IO.StringWriter
    $savedOut = [Console]::Out
    $savedError = [Console]::Error
    [Console]::SetOut($out)
    [Console]::SetError($err)
    $global:LASTEXITCODE = 0
    try {
        . $command
        $exitCode = $global:LASTEXITCODE
    } finally {
        [Console]::SetOut($savedOut)
        [Console]::SetError($savedError)
    }
    return [pscustomobject]@{ ExitCode = $exitCode; Output = (Split-Lines $out.ToString()); Errors = (Split-Lines $err.ToString()) }
}

# Runs a program with the arguments and returns its exit code and its output and error lines
# (UTF-8). The input bytes, if any, are its standard input, which is closed after them, as the
# installer does; without them it is closed at once.
function Invoke-Program([string[]] $Command, [string[]] $Arguments, [byte[]] $InputBytes = $null, [hashtable] $Environment = @{}) {
    $start = New-Object System.Diagnostics.ProcessStartInfo $Command[0]
    foreach ($argument in @($Command | Select-Object -Skip 1) + $Arguments) { $start.ArgumentList.Add($argument) }
    $start.UseShellExecute = $false
    $start.RedirectStandardInput = $true
    $start.RedirectStandardOutput = $true
    $start.RedirectStandardError = $true
    $start.StandardOutputEncoding = $Utf8
    $start.StandardErrorEncoding = $Utf8
    foreach ($name in $Environment.Keys) { $start.Environment[$name] = $Environment[$name] }
    $process = [System.Diagnostics.Process]::Start($start)
    try {
        $outTask = $process.StandardOutput.ReadToEndAsync()
        $errTask = $process.StandardError.ReadToEndAsync()
        if ($null -ne $InputBytes) { $process.StandardInput.BaseStream.Write($InputBytes, 0, $InputBytes.Length) }
        $process.StandardInput.Close()
        $process.WaitForExit()
        return [pscustomobject]@{
            ExitCode = $process.ExitCode; Output = (Split-Lines $outTask.Result); Errors = (Split-Lines $errTask.Result)
        }
    } finally {
        $process.Dispose()
    }
}

# Runs PowerShell as the installer does, with the installer's argument list. With -LinuxHost the
# script runs through LinuxHost.ps1, with the Windows-only commands replaced and their state in
# the folder $State.
function Invoke-PowerShellProcess([string[]] $Arguments, [byte[]] $InputBytes = $null, [string] $State = '', [switch] $LinuxHost) {
    if ($LinuxHost) {
        $file = [array]::IndexOf($Arguments, '-File')
        $Arguments = $Arguments[0..$file] + @((Join-Path $PSScriptRoot 'LinuxHost.ps1')) + $Arguments[($file + 1)..($Arguments.Count - 1)]
    }
    return Invoke-Program @($Pwsh) $Arguments $InputBytes @{ KAVORU_TEST_STATE = $State }
}
