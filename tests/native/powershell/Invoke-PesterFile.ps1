# Runs one Pester test file with the Pester that scripts/setup installed beside PowerShell, and
# exits 1 when a test failed or none ran, so that CTest sees the result.
#   pwsh -NoProfile -NonInteractive -File Invoke-PesterFile.ps1 -Path <file.Tests.ps1> -PesterModule <Pester.psd1>
param(
    [Parameter(Mandatory = $true)] [string] $Path,
    [Parameter(Mandatory = $true)] [string] $PesterModule
)
$ErrorActionPreference = 'Stop'
Import-Module $PesterModule
$configuration = New-PesterConfiguration
$configuration.Run.Container = New-PesterContainer -Path $Path
$configuration.Run.PassThru = $true
$configuration.Output.Verbosity = 'Detailed'
$configuration.Output.RenderMode = 'Plaintext'
$result = Invoke-Pester -Configuration $configuration
if ($result.Result -ne 'Passed' -or $result.PassedCount -eq 0) { exit 1 }
exit 0
