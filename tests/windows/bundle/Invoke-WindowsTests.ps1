# Runs every test program of the Windows test bundle on Windows 10 or 11 x64, from an elevated
# Windows PowerShell 5.1 (as an administrator), with no Wine and no stand-in: the system's own
# powershell.exe and cabinet.dll are used. The tests come from manifest.json beside this script,
# which scripts/windows-bundle wrote from the build's own list.
#
#   powershell -ExecutionPolicy Bypass -File Invoke-WindowsTests.ps1 [-Manifest m.json] [-JUnit results.xml]
#              [-TimeoutSeconds 1500]
#
# Prints one line per test program (PASS, FAIL with its exit code or its time-out, or SKIP with
# where and why it runs instead), the output of each failed one, and last "N passed, N failed".
# Writes JUnit XML (default results.xml beside the manifest) after every program, so that a run
# cut off still leaves the results so far, and the output of every program into logs\. A program
# still running after its time-out (the manifest's timeoutSeconds, the build's own, or else
# -TimeoutSeconds) is stopped with every process it started and fails. Exits with 0 when every
# program passed, 1 otherwise.
param(
    [string] $Manifest = (Join-Path $PSScriptRoot 'manifest.json'),
    [string] $JUnit = '',
    [int] $TimeoutSeconds = 1500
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

# Ends a process and every process it started: a test program's installers and helpers would
# otherwise go on holding the machine. .NET Framework (Windows PowerShell 5.1) cannot end a tree.
function Stop-ProcessTree([System.Diagnostics.Process] $Process) {
    if ($PSVersionTable.PSEdition -eq 'Core') {
        $Process.Kill($true)
    } else {
        & taskkill.exe /PID $Process.Id /T /F | Out-Null
    }
    # Bounded: were a process of the tree left holding the program's output, waiting for the end
    # of that output would never return.
    $null = $Process.WaitForExit(10000)
}

# Runs one manifest entry to its end, or until its time-out; its output, standard error after
# standard output, goes to the log file. Returns the exit code, or $null after a time-out.
function Invoke-TestProgram($Entry, [string] $Log, [int] $Seconds) {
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
        if ($process.WaitForExit($Seconds * 1000)) {
            # The timed wait returns before the redirected output is complete; this one waits for it.
            $process.WaitForExit()
            $code = $process.ExitCode
        } else {
            Stop-ProcessTree $process
            $code = $null
        }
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

# The results so far, as JUnit XML; written whole to a file beside it first, then moved over it,
# so that a reader never finds half a file.
function Write-JUnit([System.Collections.Generic.List[string]] $Cases, [int] $Failed, [int] $Skipped) {
    $xml = @('<?xml version="1.0" encoding="UTF-8"?>',
        "<testsuite name=`"KavoruWindowsTests`" tests=`"$($Cases.Count)`" failures=`"$Failed`" errors=`"0`" skipped=`"$Skipped`">") +
        @($Cases) + @('</testsuite>')
    [System.IO.File]::WriteAllText("$JUnit.partial", ($xml -join "`n") + "`n", (New-Object System.Text.UTF8Encoding($false)))
    Move-Item -LiteralPath "$JUnit.partial" -Destination $JUnit -Force
}

$passed = 0
$failed = 0
$skipped = 0
$cases = New-Object System.Collections.Generic.List[string]
Write-JUnit $cases 0 0
foreach ($test in $tests) {
    $name = [string] $test.name
    if ($test.PSObject.Properties['skip']) {
        Write-Output "SKIP  $name ($($test.skip))"
        $cases.Add("  <testcase classname=`"windows`" name=`"$(ConvertTo-XmlText $name)`" time=`"0`"><skipped message=`"$(ConvertTo-XmlText $test.skip)`"/></testcase>")
        $skipped++
        Write-JUnit $cases $failed $skipped
        continue
    }
    $log = Join-Path $logs "$name.log"
    $seconds = $TimeoutSeconds
    if ($test.PSObject.Properties['timeoutSeconds']) { $seconds = [int] $test.timeoutSeconds }
    $clock = [System.Diagnostics.Stopwatch]::StartNew()
    $code = Invoke-TestProgram $test $log $seconds
    $outcome = "exit code $code"
    if ($null -eq $code) { $outcome = "timed out after $seconds s" }
    $took = [math]::Round($clock.Elapsed.TotalSeconds, 3).ToString([System.Globalization.CultureInfo]::InvariantCulture)
    $output = ''
    if (Test-Path -LiteralPath $log) { $output = [System.IO.File]::ReadAllText($log) }
    if ($code -eq 0) {
        $passed++
        Write-Output "PASS  $name ($took s)"
        $cases.Add("  <testcase classname=`"windows`" name=`"$(ConvertTo-XmlText $name)`" time=`"$took`"><system-out>$(ConvertTo-XmlText $output)</system-out></testcase>")
    } else {
        $failed++
        Write-Output "FAIL  $name ($outcome, $took s; output in $log)"
        Write-Output $output
        $cases.Add("  <testcase classname=`"windows`" name=`"$(ConvertTo-XmlText $name)`" time=`"$took`"><failure message=`"$outcome`">$(ConvertTo-XmlText $output)</failure></testcase>")
    }
    Write-JUnit $cases $failed $skipped
}

Write-Output "$passed passed, $failed failed"
if ($failed -gt 0 -or $passed -eq 0) { exit 1 }
exit 0
