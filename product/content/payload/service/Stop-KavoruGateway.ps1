<#
.SYNOPSIS
    Stops the Kavoru Gateway service and waits until it has stopped. Connected devices lose
    remote access until the service is started again.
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
if ($service.Status -eq 'Stopped') {
    Write-Output 'Kavoru Gateway is already stopped'
    return
}
Stop-Service -Name 'KavoruGateway' -Force
$service.WaitForStatus('Stopped', [TimeSpan]::FromSeconds($TimeoutSeconds))
Write-Output 'Kavoru Gateway is stopped'
