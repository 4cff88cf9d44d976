# Runs every test program of the Windows test bundle on Windows 10 or 11 x64, from an elevated
# Windows PowerShell 5.1 (as an administrator), with no Wine and no stand-in: the system's own
# powershell.exe and cabinet.dll are used. The tests come from manifest.json beside this script,
# which scripts/windows-bundle wrote from the build's own list.
#
#   powershell -ExecutionPolicy Bypass -File Invoke-WindowsTests.ps1 [-Manifest m.json] [-JUnit results.xml]
#
# Prints one line per test program (PASS, FAIL with its exit code, or SKIP with where and why it
# runs instead), the output of each failed one, and last "N passed, N failed". Writes JUnit XML
# (default results.xml beside the manifest) and the output of every program into logs\. Exits
# with 0 when every program passed, 1 otherwise.
param(
    [string] $Manifest = (Join-Path $PSScriptRoot 'manifest.json'),
    [string] $JUnit = ''
)
Set-StrictMode -Version 3.0
$ErrorActionPreference = 'Stop'

function Resolve-FullPath([string] $Path) { $ExecutionContext.SessionState.Path.GetUnresolvedProviderPathFromPSPath($Path) }
$Manifest = Resolve-FullPath $Manifest
$bundle = Split-Path -Parent $Manifest
if ($JUnit -eq '') { $JUnit = Join-Path $bundle 'results.xml' }
$JUnit = Resolve-FullPath $JUnit
$logs = Join-Path $bundle 'logs'

function Test-RunsOnWindows {
    [System.Environment]::OSVersion.Platform -eq [System.PlatformID]::Win32NT
}

function Test-Administrator {
    $identity = [System.Security.Principal.WindowsIdentity]::GetCurrent()
    $principal = New-Object System.Security.Principal.WindowsPrincipal($identity)
    $principal.IsInRole([System.Security.Principal.WindowsBuiltInRole]::Administrator)
}

# One command-line argument as the Windows C runtime and CommandLineToArgvW read it back.
function ConvertTo-ArgumentText([string] $Argument) {
    if ($Argument -ne '' -and $Argument -notmatch '[\s"]') { return $Argument }
    $text = '"'
    $backslashes = 0
    foreach ($c in $Argument.ToCharArray()) {
        if ($c -eq '\') { $backslashes++; continue }
        if ($c -eq '"') { $text += ('\' * ($backslashes * 2 + 1)) + '"' }
        else { $text += ('\' * $backslashes) + $c }
        $backslashes = 0
    }
    $text + ('\' * ($backslashes * 2)) + '"'
}

function Expand-BundlePath([string] $Text) {
    $Text.Replace('{bundle}', $bundle)
}

# A manifest path written with backslashes, in this platform's form.
function ConvertTo-LocalPath([string] $Path) {
    if (Test-RunsOnWindows) { return $Path }
    $Path.Replace('\', '/')
}

# Characters XML 1.0 cannot carry (a test's output may hold any byte) become U+FFFD.
function ConvertTo-XmlText([string] $Text) {
    [System.Security.SecurityElement]::Escape(($Text -replace '[^\x09\x0A\x0D\x20-\uD7FF\uE000-\uFFFD]', [string][char]0xFFFD))
}

# Runs one manifest entry to its end; its output, standard error after standard output, goes to
# the log file. Returns the exit code.
function Invoke-TestProgram($Entry, [string] $Log) {
    $command = @($Entry.command | ForEach-Object { Expand-BundlePath $_ })
    $program = $command[0]
    if ($program.Contains('\') -or $program.Contains('/')) { $program = ConvertTo-LocalPath $program }
    $arguments = @($command | Select-Object -Skip 1 | ForEach-Object { ConvertTo-ArgumentText $_ })
    $directory = $bundle
    if ($Entry.PSObject.Properties['workingDirectory']) {
        $directory = ConvertTo-LocalPath (Expand-BundlePath $Entry.workingDirectory)
    }
    $saved = @{}
    if ($Entry.PSObject.Properties['environment'] -and $null -ne $Entry.environment) {
        foreach ($variable in $Entry.environment.PSObject.Properties) {
            $saved[$variable.Name] = [System.Environment]::GetEnvironmentVariable($variable.Name)
            [System.Environment]::SetEnvironmentVariable($variable.Name, (Expand-BundlePath ([string] $variable.Value)))
        }
    }
    $errorLog = "$Log.stderr"
    try {
        $start = @{ FilePath = $program; WorkingDirectory = $directory; NoNewWindow = $true; PassThru = $true
                    RedirectStandardOutput = $Log; RedirectStandardError = $errorLog }
        if ($arguments.Count -gt 0) { $start['ArgumentList'] = ($arguments -join ' ') }
        $process = Start-Process @start
        # Reading the handle keeps the exit code readable once the process has ended.
        $null = $process.Handle
        $process.WaitForExit()
        $code = $process.ExitCode
    } catch {
        [System.IO.File]::WriteAllText($Log, "could not start ${program}: $($_.Exception.Message)`n")
        $code = -1
    } finally {
        foreach ($name in $saved.Keys) { [System.Environment]::SetEnvironmentVariable($name, $saved[$name]) }
    }
    if (Test-Path -LiteralPath $errorLog) {
        [System.IO.File]::AppendAllText($Log, [System.IO.File]::ReadAllText($errorLog))
        Remove-Item -LiteralPath $errorLog
    }
    $code
}

if ((Test-RunsOnWindows) -and -not (Test-Administrator)) {
    Write-Output 'The Windows tests install, change and remove the product: run them from an elevated PowerShell (as an administrator).'
    exit 1
}
$tests = @((Get-Content -LiteralPath $Manifest -Raw -Encoding UTF8 | ConvertFrom-Json).tests)
New-Item -ItemType Directory -Force -Path $logs | Out-Null

$passed = 0
$failed = 0
$cases = New-Object System.Collections.Generic.List[string]
foreach ($test in $tests) {
    $name = [string] $test.name
    if ($test.PSObject.Properties['skip']) {
        Write-Output "SKIP  $name ($($test.skip))"
        $cases.Add("  <testcase classname=`"windows`" name=`"$(ConvertTo-XmlText $name)`" time=`"0`"><skipped message=`"$(ConvertTo-XmlText $test.skip)`"/></testcase>")
        continue
    }
    $log = Join-Path $logs "$name.log"
    $clock = [System.Diagnostics.Stopwatch]::StartNew()
    $code = Invoke-TestProgram $test $log
    $seconds = [math]::Round($clock.Elapsed.TotalSeconds, 3).ToString([System.Globalization.CultureInfo]::InvariantCulture)
    $output = ''
    if (Test-Path -LiteralPath $log) { $output = [System.IO.File]::ReadAllText($log) }
    if ($code -eq 0) {
        $passed++
        Write-Output "PASS  $name ($seconds s)"
        $cases.Add("  <testcase classname=`"windows`" name=`"$(ConvertTo-XmlText $name)`" time=`"$seconds`"><system-out>$(ConvertTo-XmlText $output)</system-out></testcase>")
    } else {
        $failed++
        Write-Output "FAIL  $name (exit code $code, $seconds s; output in $log)"
        Write-Output $output
        $cases.Add("  <testcase classname=`"windows`" name=`"$(ConvertTo-XmlText $name)`" time=`"$seconds`"><failure message=`"exit code $code`">$(ConvertTo-XmlText $output)</failure></testcase>")
    }
}

$skipped = $tests.Count - $passed - $failed
$xml = @('<?xml version="1.0" encoding="UTF-8"?>',
    "<testsuite name=`"KavoruWindowsTests`" tests=`"$($tests.Count)`" failures=`"$failed`" errors=`"0`" skipped=`"$skipped`">") +
    $cases + @('</testsuite>')
[System.IO.File]::WriteAllText($JUnit, ($xml -join "`n") + "`n", (New-Object System.Text.UTF8Encoding($false)))

Write-Output "$passed passed, $failed failed"
if ($failed -gt 0 -or $passed -eq 0) { exit 1 }
exit 0
