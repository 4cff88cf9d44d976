# The product's scripts run under Windows PowerShell 5.1 (the powershell.exe the installer starts),
# while the tests run them under PowerShell 7. So every shipped script is read by PowerShell's own
# parser, and its syntax tree is searched for what 5.1 does not have: a script that passes here
# under 7 cannot be one that 5.1 refuses to parse or misreads.

Set-StrictMode -Version 3.0

function New-Problem($Extent, [string] $Message) {
    [pscustomobject]@{ Line = $Extent.StartLineNumber; Column = $Extent.StartColumnNumber; Message = $Message }
}

# Parameters of cmdlets that came after 5.1, where calling them from a 5.1 script fails only when
# the line runs.
$NewerParameters = @{
    'ForEach-Object' = @('Parallel', 'ThrottleLimit', 'AsJob')
    'ConvertFrom-Json' = @('AsHashtable', 'Depth', 'NoEnumerate', 'DateKind')
    'ConvertTo-Json' = @('AsArray', 'EscapeHandling', 'EnumsAsStrings')
    'Get-Content' = @('AsByteStream')
    'Set-Content' = @('AsByteStream')
    'Add-Content' = @('AsByteStream')
    'Join-Path' = @('AdditionalChildPath')
    'Split-Path' = @('Extension', 'LeafBase')
    'Select-String' = @('Raw', 'NoEmphasis')
    'Start-Process' = @('Environment')
}
$NewerCommands = @('Test-Json', 'Get-Error', 'ConvertFrom-Markdown', 'Join-String', 'Get-Uptime', 'Remove-Alias',
    'Remove-Service')
# Automatic variables that PowerShell 6 introduced: under 5.1 with strict mode they do not exist.
$NewerVariables = @('IsWindows', 'IsLinux', 'IsMacOS', 'IsCoreCLR', 'PSStyle')

# What Windows PowerShell 5.1 cannot run in a parsed script: [{Line, Column, Message}].
function Find-NewerSyntax([System.Management.Automation.Language.Ast] $Ast) {
    $found = $Ast.FindAll({ $true }, $true)
    foreach ($node in $found) {
        switch ($node) {
            { $_ -is [System.Management.Automation.Language.TernaryExpressionAst] } {
                New-Problem $node.Extent 'ternary operator (?:) needs PowerShell 7'
            }
            { $_ -is [System.Management.Automation.Language.BinaryExpressionAst] -and $_.Operator -eq 'QuestionQuestion' } {
                New-Problem $node.Extent 'null-coalescing operator (??) needs PowerShell 7'
            }
            { $_ -is [System.Management.Automation.Language.AssignmentStatementAst] -and $_.Operator -eq 'QuestionQuestionEquals' } {
                New-Problem $node.Extent 'null-coalescing assignment (??=) needs PowerShell 7'
            }
            { ($_ -is [System.Management.Automation.Language.MemberExpressionAst] -or
               $_ -is [System.Management.Automation.Language.IndexExpressionAst]) -and $_.NullConditional } {
                New-Problem $node.Extent 'null-conditional access (?. or ?[]) needs PowerShell 7'
            }
            { $_ -is [System.Management.Automation.Language.PipelineChainAst] } {
                New-Problem $node.Extent 'pipeline chain (&& or ||) needs PowerShell 7'
            }
            { $_ -is [System.Management.Automation.Language.PipelineBaseAst] -and
              $_.PSObject.Properties['Background'] -and $_.Background } {
                New-Problem $node.Extent 'background operator (&) needs PowerShell 6'
            }
            { $_ -is [System.Management.Automation.Language.ScriptBlockAst] -and $null -ne $_.CleanBlock } {
                New-Problem $_.CleanBlock.Extent 'clean block needs PowerShell 7.3'
            }
            { $_ -is [System.Management.Automation.Language.StringConstantExpressionAst] -or
              $_ -is [System.Management.Automation.Language.ExpandableStringExpressionAst] } {
                if ($_.StringConstantType -in 'DoubleQuoted', 'DoubleQuotedHereString' -and $_.Extent.Text -match '`u\{') {
                    New-Problem $node.Extent 'Unicode escape (`u{...}) needs PowerShell 6'
                }
            }
            { $_ -is [System.Management.Automation.Language.VariableExpressionAst] } {
                if ($NewerVariables -contains $_.VariablePath.UserPath) {
                    New-Problem $node.Extent "`$$($_.VariablePath.UserPath) does not exist before PowerShell 6"
                }
            }
            { $_ -is [System.Management.Automation.Language.CommandAst] } {
                $name = $_.GetCommandName()
                if ($null -ne $name) {
                    if ($NewerCommands -contains $name) {
                        New-Problem $node.Extent "$name does not exist in Windows PowerShell 5.1"
                    }
                    $newer = $NewerParameters[$name]
                    if ($null -ne $newer) {
                        foreach ($element in $_.CommandElements) {
                            if ($element -is [System.Management.Automation.Language.CommandParameterAst] -and
                                $newer -contains $element.ParameterName) {
                                New-Problem $element.Extent "$name -$($element.ParameterName) does not exist in Windows PowerShell 5.1"
                            }
                        }
                    }
                    if ($name -eq 'Join-Path' -and @($_.CommandElements | Where-Object {
                            $_ -isnot [System.Management.Automation.Language.CommandParameterAst] }).Count -gt 3) {
                        New-Problem $node.Extent 'Join-Path with more than one child path needs PowerShell 6'
                    }
                }
            }
        }
    }
}

# Syntax problems of one script's text: parse errors and what 5.1 lacks, in line order.
function Get-ScriptTextProblem([string] $Text) {
    $tokens = $null
    $errors = $null
    $ast = [System.Management.Automation.Language.Parser]::ParseInput($Text, [ref] $tokens, [ref] $errors)
    $problems = @(foreach ($parseError in $errors) { New-Problem $parseError.Extent $parseError.Message })
    if ($problems.Count -eq 0) { $problems = @(Find-NewerSyntax $ast) }
    return $problems | Sort-Object Line, Column
}

# The same for a file. Windows PowerShell 5.1 reads a script without a byte order mark in the
# machine's ANSI code page, so a file with anything but ASCII must begin with the UTF-8 mark.
function Get-ScriptFileProblem([string] $Path) {
    $bytes = [System.IO.File]::ReadAllBytes($Path)
    $hasMark = $bytes.Length -ge 3 -and $bytes[0] -eq 0xEF -and $bytes[1] -eq 0xBB -and $bytes[2] -eq 0xBF
    $problems = @()
    if (-not $hasMark -and @($bytes | Where-Object { $_ -ge 0x80 }).Count -gt 0) {
        $problems += [pscustomobject]@{ Line = 1; Column = 1
            Message = 'non-ASCII text without a UTF-8 byte order mark: Windows PowerShell 5.1 would read it in the ANSI code page' }
    }
    $tokens = $null
    $errors = $null
    $ast = [System.Management.Automation.Language.Parser]::ParseFile($Path, [ref] $tokens, [ref] $errors)
    $problems += @(foreach ($parseError in $errors) { New-Problem $parseError.Extent $parseError.Message })
    if ($errors.Count -eq 0) { $problems += @(Find-NewerSyntax $ast) }
    return $problems | Sort-Object Line, Column
}

Export-ModuleMember -Function Get-ScriptTextProblem, Get-ScriptFileProblem
