# Every shipped script is read by PowerShell's own parser and holds nothing that Windows
# PowerShell 5.1 lacks; and the check itself tells faults and newer syntax from sound 5.1 code.

BeforeDiscovery {
    $content = Join-Path $env:KAVORU_SOURCE_DIR 'product/content'
    $shipped = @(Get-ChildItem -LiteralPath $content -Recurse -File -Filter '*.ps1' |
        ForEach-Object { @{ Name = $_.FullName.Substring($content.Length + 1); Path = $_.FullName } })
}

BeforeAll {
    Import-Module (Join-Path $PSScriptRoot 'ScriptSyntax.psm1') -Force
    $installScript = Join-Path $env:KAVORU_SOURCE_DIR 'product/content/bootstrap/Install-Package.ps1'
    $installText = [System.IO.File]::ReadAllText($installScript)
    function Format-Problem($Problems) { (@($Problems) | Where-Object { $null -ne $_ } | ForEach-Object { "$($_.Line):$($_.Column) $($_.Message)" }) -join "`n" }
}

Describe 'The shipped scripts' {
    It 'are there to check' -ForEach @{ Count = $shipped.Count } {
        $Count | Should -BeGreaterThan 1
    }

    It '<Name> parses and runs under Windows PowerShell 5.1' -ForEach $shipped {
        Format-Problem (Get-ScriptFileProblem $Path) | Should -BeNullOrEmpty
    }

    # An elevated script that lets PowerShell load modules on demand may load one from the account's
    # own module folder (the install script's tests show it with a planted New-Object).
    It '<Name> turns module auto-loading off before it calls any command but Set-StrictMode' -ForEach $shipped {
        $ast = [System.Management.Automation.Language.Parser]::ParseFile($Path, [ref] $null, [ref] $null)
        $before = foreach ($statement in $ast.EndBlock.Statements) {
            if ($statement.Extent.Text -match '^\$PSModuleAutoLoadingPreference = ''None''$') { break }
            $statement.Extent.Text
        }
        @($before).Count | Should -BeLessThan $ast.EndBlock.Statements.Count
        @($before | Where-Object { $_ -notmatch '^(Set-StrictMode -Version [0-9.]+|\$ErrorActionPreference = ''Stop'')$' }) |
            Should -BeNullOrEmpty
    }
}

Describe 'The syntax check' {
    It 'finds <Name> in a copy of the install script' -ForEach @(
        @{ Name = 'a missing closing brace'; Edit = { param($t) $t.Remove($t.LastIndexOf('}'), 1) } }
        @{ Name = 'a missing first closing brace'; Edit = { param($t) $t.Remove($t.IndexOf('}'), 1) } }
        @{ Name = 'an unterminated string'; Edit = { param($t) $t + "`nWrite-Output `"never closed`n" } }
        @{ Name = 'a stray closing parenthesis'; Edit = { param($t) $t + "`n)`n" } }
        @{ Name = 'a condition without its parenthesis'; Edit = { param($t) $t + "`nif (`$true {`n    1`n}`n" } }
        @{ Name = 'a hash table without its brace'; Edit = { param($t) $t + "`n`$s = @{ Name = 1`n" } }
        @{ Name = 'a trailing comma'; Edit = { param($t) $t + "`nSet-Thing -Profile Domain, `n" } }
        @{ Name = 'a ternary'; Edit = { param($t) $t + "`n`$x = `$true ? 1 : 2`n" } }
    ) {
        $problems = Get-ScriptTextProblem (& $Edit $installText)
        @($problems).Count | Should -BeGreaterThan 0
    }

    It 'refuses <Syntax>, which Windows PowerShell 5.1 lacks' -ForEach @(
        @{ Syntax = 'the ternary operator'; Text = '$a = $b ? 1 : 2'; Says = 'ternary' }
        @{ Syntax = 'null coalescing'; Text = '$a = $b ?? 2'; Says = '??' }
        @{ Syntax = 'null-coalescing assignment'; Text = '$a ??= 2'; Says = '??=' }
        @{ Syntax = 'null-conditional member access'; Text = '${a}?.Name'; Says = 'null-conditional' }
        @{ Syntax = 'null-conditional indexing'; Text = '${a}?[0]'; Says = 'null-conditional' }
        @{ Syntax = 'a pipeline chain with &&'; Text = 'Get-Item x && Get-Item y'; Says = 'pipeline chain' }
        @{ Syntax = 'a pipeline chain with ||'; Text = 'Get-Item x || exit 1'; Says = 'pipeline chain' }
        @{ Syntax = 'a clean block'; Text = "function f { process { } clean { } }"; Says = 'clean block' }
        @{ Syntax = 'the background operator'; Text = 'Start-Sleep 1 &'; Says = 'background' }
        @{ Syntax = 'a Unicode escape'; Text = '"`u{2713}"'; Says = 'Unicode escape' }
        @{ Syntax = '$IsWindows'; Text = 'if ($IsWindows) { }'; Says = 'IsWindows' }
        @{ Syntax = 'ForEach-Object -Parallel'; Text = '1..2 | ForEach-Object -Parallel { $_ }'; Says = 'Parallel' }
        @{ Syntax = 'ConvertFrom-Json -AsHashtable'; Text = '"{}" | ConvertFrom-Json -AsHashtable'; Says = 'AsHashtable' }
        @{ Syntax = 'Get-Content -AsByteStream'; Text = 'Get-Content x -AsByteStream'; Says = 'AsByteStream' }
        @{ Syntax = 'Join-Path with two child paths'; Text = 'Join-Path a b c'; Says = 'Join-Path' }
        @{ Syntax = 'Test-Json'; Text = 'Test-Json -Json "{}"'; Says = 'Test-Json' }
    ) {
        $problems = @(Get-ScriptTextProblem $Text)
        $problems.Count | Should -Be 1
        $problems[0].Message | Should -BeLike "*$Says*"
        $problems[0].Line | Should -Be 1
    }

    It 'accepts <Form>' -ForEach @(
        @{ Form = 'a bare-word list as an argument'; Text = "New-NetFirewallRule -Name x -Profile Domain, Private ``n    -Action Allow | Out-Null" }
        @{ Form = 'a variable whose name ends in ?'; Text = '$ok? = 1; $ok?.Length' }
        @{ Form = 'the -and and -or operators'; Text = 'if ((Test-Path a) -and -not (Test-Path b) -or $c) { }' }
        @{ Form = 'Join-Path with one child path'; Text = 'Join-Path $PSScriptRoot "x.json"' }
        @{ Form = 'a trap and a begin/process/end function'; Text = "function f { begin { } process { } end { } }`ntrap { continue }" }
        @{ Form = 'a backtick escape'; Text = '"a`tb`r`n"' }
    ) {
        Format-Problem (Get-ScriptTextProblem $Text) | Should -BeNullOrEmpty
    }

    It 'wants a byte order mark on a script with non-ASCII text' {
        $file = Join-Path $TestDrive 'chinese.ps1'
        [System.IO.File]::WriteAllText($file, "Write-Output '安装'`n", (New-Object System.Text.UTF8Encoding($false)))
        (Get-ScriptFileProblem $file).Message | Should -BeLike '*byte order mark*'
        [System.IO.File]::WriteAllText($file, "Write-Output '安装'`n", (New-Object System.Text.UTF8Encoding($true)))
        Get-ScriptFileProblem $file | Should -BeNullOrEmpty
    }
}
