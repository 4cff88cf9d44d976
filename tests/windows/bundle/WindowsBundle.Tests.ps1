# The Windows test bundle, checked on the build machine: the runner's own logic over small fake
# test programs (PowerShell itself with a fake script), and the bundle of this build, complete
# against the build's own list of tests and free of stand-ins. The tests themselves run only on
# Windows.

BeforeAll {
    $runner = Join-Path $PSScriptRoot 'Invoke-WindowsTests.ps1'
    $pwsh = $env:KAVORU_PWSH

    # A fake test program: prints its arguments, a variable, its folder, a file it is asked to
    # show and a line on standard error, then ends with the code it is given; or, told to hang,
    # starts a shell that notes its start in a file and lives (with the mark in its command line)
    # until the test releases it by another file, and never ends itself.
    $fake = Join-Path $TestDrive 'fake.ps1'
    Set-Content -LiteralPath $fake -Value @'
param([int] $Code, [string] $Text = '', [string] $Show = '', [string] $HangMarked = '', [string] $Started = '',
      [string] $Release = '')
if ($HangMarked) {
    # The shell says it runs by a file, so the test knows the time-out met both processes; it
    # lives until the runner stops it, or, should the runner not, until the test has looked.
    Start-Process -FilePath /bin/sh -ArgumentList "-c `"touch '$Started'; until [ -e '$Release' ]; do sleep 1; done; : $HangMarked`""
    [System.Threading.Thread]::Sleep([System.Threading.Timeout]::Infinite)
}
if ($Show) { Write-Output "shown=[$([System.IO.File]::ReadAllText($Show))]" }
Write-Output "args=[$Text]"
Write-Output "variable=[$env:KAVORU_FAKE_VARIABLE]"
Write-Output "folder=[$((Get-Location).Path)]"
[Console]::Error.WriteLine("error line of $Code")
exit $Code
'@

    function New-FakeTest([string] $Name, [int] $Code, [hashtable] $Extra = @{}) {
        $entry = [ordered]@{ name = $Name; command = @($pwsh, '-NoLogo', '-NoProfile', '-File', '{bundle}/fake.ps1', '-Code', "$Code") }
        foreach ($key in $Extra.Keys) { $entry[$key] = $Extra[$key] }
        $entry
    }

    # Runs the runner over a manifest of these entries in a fresh folder with the fake beside it.
    function Invoke-Runner([object[]] $Tests) {
        $bundle = Join-Path $TestDrive ([guid]::NewGuid())
        New-Item -ItemType Directory -Path $bundle | Out-Null
        Copy-Item -LiteralPath $fake -Destination $bundle
        $manifest = Join-Path $bundle 'manifest.json'
        ConvertTo-Json -InputObject @{ tests = @($Tests) } -Depth 5 | Set-Content -LiteralPath $manifest -Encoding UTF8
        $lines = @(& $pwsh -NoLogo -NoProfile -NonInteractive -File $runner -Manifest $manifest 2>&1 | ForEach-Object { "$_" })
        [pscustomobject]@{ Code = $LASTEXITCODE; Lines = $lines; Bundle = $bundle
                           JUnit = Join-Path $bundle 'results.xml' }
    }
}

Describe 'The Windows test runner' {
    It 'reports each program, counts passes and failures, and fails the run on a failure' {
        $run = Invoke-Runner @(
            (New-FakeTest 'first' 0),
            (New-FakeTest 'broken' 3),
            [ordered]@{ name = 'elsewhere'; skip = 'runs only under Wine: a shell script' },
            (New-FakeTest 'second' 0))
        $run.Code | Should -Be 1
        $run.Lines | Should -Contain 'SKIP  elsewhere (runs only under Wine: a shell script)'
        @($run.Lines | Where-Object { $_ -like 'PASS  *' } | ForEach-Object { ($_ -split ' +')[1] }) |
            Should -Be @('first', 'second')
        @($run.Lines | Where-Object { $_ -like 'FAIL  broken (exit code 3,*' }).Count | Should -Be 1
        $run.Lines | Should -Contain 'error line of 3' -Because "a failed program's output is shown"
        $run.Lines[-1] | Should -BeExactly '2 passed, 1 failed'
        Get-Content -LiteralPath (Join-Path $run.Bundle 'logs/first.log') | Should -Contain 'error line of 0'
    }

    It 'writes JUnit XML with one case per program' {
        $run = Invoke-Runner @(
            (New-FakeTest 'good' 0),
            (New-FakeTest 'bad' 7),
            [ordered]@{ name = 'wine-only'; skip = 'needs Wine <prefix> & "Xvfb"' })
        [xml] $junit = Get-Content -LiteralPath $run.JUnit -Raw
        $suite = $junit.testsuite
        @($suite.tests, $suite.failures, $suite.skipped) | Should -Be @('3', '1', '1')
        @($suite.testcase | ForEach-Object { $_.name }) | Should -Be @('good', 'bad', 'wine-only')
        $bad = $suite.testcase | Where-Object { $_.name -eq 'bad' }
        $bad.failure.message | Should -Be 'exit code 7'
        $bad.failure.InnerText | Should -BeLike '*error line of 7*'
        ($suite.testcase | Where-Object { $_.name -eq 'wine-only' }).skipped.message | Should -Be 'needs Wine <prefix> & "Xvfb"'
    }

    It 'passes the run when every program passed' {
        $run = Invoke-Runner @((New-FakeTest 'one' 0), (New-FakeTest 'two' 0))
        $run.Code | Should -Be 0
        $run.Lines[-1] | Should -BeExactly '2 passed, 0 failed'
    }

    It 'fails a run in which nothing ran' {
        $run = Invoke-Runner @([ordered]@{ name = 'elsewhere'; skip = 'elsewhere' })
        $run.Code | Should -Be 1
        $run.Lines[-1] | Should -BeExactly '0 passed, 0 failed'
    }

    It 'counts a program that cannot be started as failed' {
        $run = Invoke-Runner @([ordered]@{ name = 'missing'; command = @('{bundle}/no-such-program.exe') }, (New-FakeTest 'fine' 0))
        $run.Code | Should -Be 1
        @($run.Lines | Where-Object { $_ -like 'FAIL  missing (exit code -1,*' }).Count | Should -Be 1
        @($run.Lines | Where-Object { $_ -like 'PASS  fine (*' }).Count | Should -Be 1 -Because 'the next program still runs'
        $run.Lines[-1] | Should -BeExactly '1 passed, 1 failed'
    }

    # However far the program got before its time-out, none of it may be left: neither it nor the
    # shell it started, both found by the mark in their command lines.
    It 'stops a program at its time-out with what it started, fails it and goes on' {
        $mark = "hung-$([guid]::NewGuid())"
        $started = Join-Path $TestDrive "$mark.started"
        $release = Join-Path $TestDrive "$mark.release"
        # Long enough for PowerShell to start its shell on a loaded machine: a time-out that came
        # first would leave nothing behind and prove nothing.
        $hung = New-FakeTest 'hung' 0 @{ timeoutSeconds = 20 }
        $hung.command += @('-HangMarked', $mark, '-Started', $started, '-Release', $release)
        $run = Invoke-Runner @($hung, (New-FakeTest 'after' 0))
        Test-Path -LiteralPath $started | Should -BeTrue -Because 'the hung program started its shell before its time-out'
        $run.Code | Should -Be 1
        @($run.Lines | Where-Object { $_ -like 'FAIL  hung (timed out after 20 s,*' }).Count | Should -Be 1
        @($run.Lines | Where-Object { $_ -like 'PASS  after (*' }).Count | Should -Be 1 -Because 'the next program still runs'
        $left = @(Get-Process | Where-Object { "$($_.CommandLine)".Contains($mark) })
        Set-Content -LiteralPath $release -Value ''
        $left | Stop-Process -Force
        $left | Should -BeNullOrEmpty
        ([xml] (Get-Content -LiteralPath $run.JUnit -Raw)).testsuite.testcase[0].failure.message | Should -Be 'timed out after 20 s'
    }

    It 'has written the results of the programs before one when that one starts' {
        $second = New-FakeTest 'second' 0
        $second.command += @('-Show', '{bundle}/results.xml')
        $run = Invoke-Runner @((New-FakeTest 'first' 5), [ordered]@{ name = 'elsewhere'; skip = 'elsewhere' }, $second)
        $shown = [System.IO.File]::ReadAllText((Join-Path $run.Bundle 'logs/second.log'))
        $shown | Should -BeLike '*shown=*<testcase classname="windows" name="first"*<failure message="exit code 5">*'
        $shown | Should -BeLike '*name="elsewhere"*<skipped*'
        $shown | Should -BeLike '*tests="2" failures="1" errors="0" skipped="1"*'
        $shown | Should -Not -BeLike '*name="second"*'
    }

    It 'hands each program its arguments, its variables and its folder, with the bundle folder filled in' {
        $run = Invoke-Runner @(New-FakeTest 'shaped' 0 @{
            environment = @{ KAVORU_FAKE_VARIABLE = '{bundle}/data' }
            workingDirectory = '{bundle}'
        })
        $run.Lines[-1] | Should -BeExactly '1 passed, 0 failed'
        $log = Get-Content -LiteralPath (Join-Path $run.Bundle 'logs/shaped.log')
        $log | Should -Contain "variable=[$($run.Bundle)/data]"
        $log | Should -Contain "folder=[$($run.Bundle)]"
        $env:KAVORU_FAKE_VARIABLE | Should -BeNullOrEmpty -Because "the runner's own variables are restored"
    }

    It 'keeps an argument with blanks, quotes and trailing backslashes whole' {
        $text = 'a "quoted" word\ and\\'
        $entry = New-FakeTest 'quoting' 0
        $entry.command += @('-Text', $text)
        $run = Invoke-Runner @($entry)
        Get-Content -LiteralPath (Join-Path $run.Bundle 'logs/quoting.log') | Should -Contain "args=[$text]"
    }

    It 'writes valid XML for output with control characters' {
        $entry = [ordered]@{ name = 'noisy'; command = @($pwsh, '-NoLogo', '-NoProfile', '-Command', '[Console]::Out.Write([string][char]1 + [string][char]27 + "]]>"); exit 2') }
        $run = Invoke-Runner @($entry)
        [xml] $junit = Get-Content -LiteralPath $run.JUnit -Raw
        $junit.testsuite.testcase.failure.InnerText | Should -BeLike '*]]>*'
    }

    It 'is, like the quiet gateway test, a Windows PowerShell 5.1 script' {
        Import-Module (Join-Path $env:KAVORU_SOURCE_DIR 'tests/native/powershell/ScriptSyntax.psm1') -Force
        foreach ($script in @($runner, (Join-Path $PSScriptRoot 'QuietGateway.ps1'))) {
            @(Get-ScriptFileProblem $script | ForEach-Object { "$($_.Line):$($_.Column) $($_.Message)" }) | Should -BeNullOrEmpty -Because $script
        }
    }
}

Describe 'The bundle of this build' {
    BeforeAll {
        $source = $env:KAVORU_SOURCE_DIR
        $output = Join-Path $TestDrive 'bundle-out'
        & python3 (Join-Path $source 'scripts/windows-bundle') --output $output | Out-Null
        $LASTEXITCODE | Should -Be 0
        $bundle = Join-Path $output 'KavoruWindowsTests'
        $entries = @((Get-Content -LiteralPath (Join-Path $bundle 'manifest.json') -Raw | ConvertFrom-Json).tests)
        $built = @((& ctest --test-dir (Join-Path $source 'build/windows') --show-only=json-v1 | Out-String | ConvertFrom-Json).tests)
        function Get-BundlePath([string] $Text) { $Text.Replace('{bundle}', $bundle).Replace('\', '/') }
        $files = @(Get-ChildItem -LiteralPath $bundle -Recurse -File)
    }

    It 'names every test of the build, and the quiet gateway test' {
        @($entries | ForEach-Object { $_.name } | Sort-Object) |
            Should -Be @(@($built | ForEach-Object { $_.name }) + 'quiet_gateway' | Sort-Object)
        @($entries | Where-Object { -not $_.PSObject.Properties['skip'] } | ForEach-Object { $_.name }) |
            Should -Contain 'quiet_gateway'
    }

    # What may stay out of the bundle is decided by what a test's own command shows, not by the words
    # of its reason: a Windows program run as it is goes in, unless its entry sets up the Wine
    # prefix it runs in; the rest are the build's PowerShell or scripts of the build machine, which
    # drive the programs under Wine with our stand-ins.
    It 'runs every Windows test program of the build, and leaves out only what needs Wine or the build machine' {
        $wineRun = Join-Path $source 'scripts/wine-run'
        $runWineTest = Join-Path $source 'scripts/run-wine-test'
        $buildPwsh = Join-Path $source 'build/powershell/pwsh'
        foreach ($test in $built) {
            # The runner every Wine test starts with only tidies its prefixes afterwards.
            $command = @($test.command)
            if ($command[0] -eq $runWineTest) { $command = @($command | Select-Object -Skip 1) }
            $entry = $entries | Where-Object { $_.name -eq $test.name }
            $variables = @(@($test.properties | Where-Object { $_.name -eq 'ENVIRONMENT' }).value | ForEach-Object { ($_ -split '=', 2)[0] })
            $prefixSettings = @($variables | Where-Object { $_ -like 'KAVORU_WINE*' -and $_ -ne 'KAVORU_WINEPREFIX' })
            $windowsProgram = $command.Count -ge 2 -and $command[0] -eq $wineRun -and $command[1] -like '*.exe'
            if ($windowsProgram -and $prefixSettings.Count -eq 0) {
                $entry.PSObject.Properties['skip'] | Should -BeNullOrEmpty -Because "$($test.name) is a Windows program and runs on Windows"
                $program = Get-BundlePath $entry.command[0]
                (Split-Path -Leaf $program) | Should -Be (Split-Path -Leaf $command[1])
                (Get-FileHash -LiteralPath $program).Hash | Should -Be (Get-FileHash -LiteralPath $command[1]).Hash -Because $test.name
                @($entry.command | Select-Object -Skip 1) | Should -Be @($command | Select-Object -Skip 2)
                continue
            }
            $entry.skip | Should -Not -BeNullOrEmpty -Because "$($test.name) cannot run on Windows as it is"
            if ($windowsProgram -or $command[0] -eq $buildPwsh) { continue }
            $script = @($command | Where-Object { $_.StartsWith("$source/") -and (Test-Path -LiteralPath $_ -PathType Leaf) })[0]
            $script | Should -Not -BeNullOrEmpty -Because "$($test.name) is neither a Windows program nor a script of this checkout"
            $head = [System.IO.File]::ReadAllBytes($script) | Select-Object -First 2
            [System.Text.Encoding]::ASCII.GetString($head) | Should -Be '#!' -Because "$($test.name) is left out as a script of the build machine"
        }
    }

    It 'holds every file its programs are pointed at' {
        foreach ($entry in @($entries | Where-Object { -not $_.PSObject.Properties['skip'] })) {
            foreach ($variable in $entry.environment.PSObject.Properties) {
                if ($variable.Value -like '{bundle}*') {
                    Test-Path -LiteralPath (Get-BundlePath $variable.Value) | Should -BeTrue -Because "$($entry.name): $($variable.Name)"
                }
            }
            if ($entry.command[0] -like '{bundle}*') { Test-Path -LiteralPath (Get-BundlePath $entry.command[0]) | Should -BeTrue }
        }
        foreach ($needed in 'KavoruGatewaySetup.exe', 'KavoruServerSetup.exe', 'KavoruAccessSetup.exe', 'tools/window-driver.exe',
                            'test/KavoruGatewaySetup.exe', 'standins/test-child.exe', 'testdata/codec') {
            Test-Path -LiteralPath (Join-Path $bundle "files/build/out/$needed") | Should -BeTrue -Because $needed
        }
        foreach ($script in 'Invoke-WindowsTests.ps1', 'QuietGateway.ps1', 'README.txt') {
            Test-Path -LiteralPath (Join-Path $bundle $script) | Should -BeTrue
        }
    }

    It 'holds no stand-in, debug file or program of the build machine' {
        @($files | Where-Object { $_.Name -in 'cabinet.dll', 'powershell.exe' }).FullName | Should -BeNullOrEmpty
        @($files | Where-Object { $_.Extension -eq '.debug' }).FullName | Should -BeNullOrEmpty
        @($files | Where-Object {
            $head = New-Object byte[] 4
            $stream = [System.IO.File]::OpenRead($_.FullName)
            try { $null = $stream.Read($head, 0, 4) } finally { $stream.Dispose() }
            [System.Text.Encoding]::ASCII.GetString($head) -eq "$([char]0x7f)ELF"
        }).FullName | Should -BeNullOrEmpty
    }

    It 'is packed whole into the zip' {
        Add-Type -AssemblyName System.IO.Compression.FileSystem
        $zip = [System.IO.Compression.ZipFile]::OpenRead((Join-Path $output 'KavoruWindowsTests.zip'))
        try {
            $packed = @($zip.Entries | Where-Object { -not $_.FullName.EndsWith('/') } | ForEach-Object { $_.FullName } | Sort-Object)
        } finally { $zip.Dispose() }
        $packed | Should -Be @($files | ForEach-Object { 'KavoruWindowsTests/' + $_.FullName.Substring($bundle.Length + 1) } | Sort-Object)
    }
}
