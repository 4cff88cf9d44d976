<#
.SYNOPSIS
    Starts the Kavoru Gateway service and waits until it runs.
#>
[CmdletBinding()]
param(
    [int] $TimeoutSeconds = 30
)

Set-StrictMode -Version 3.0
$ErrorActionPreference = 'Stop'
# Commands come only from PowerShell's own modules, loaded by full path: with auto-loading, a
# module in the account's own module folder that exports the same name would run instead.
$PSModuleAutoLoadingPreference = 'None'
foreach ($module in 'Microsoft.PowerShell.Utility', 'Microsoft.PowerShell.Management') {
    Import-Module -Name ([System.IO.Path]::Combine($PSHOME, 'Modules', $module, "$module.psd1"))
}

$service = Get-Service -Name 'KavoruGateway'
if ($service.Status -eq 'Running') {
    Write-Output 'Kavoru Gateway is already running'
    return
}
Start-Service -Name 'KavoruGateway'
$service.WaitForStatus('Running', [TimeSpan]::FromSeconds($TimeoutSeconds))
Write-Output 'Kavoru Gateway is running; management page: http://127.0.0.1:20709/#/admin'
