<#
.SYNOPSIS
    Stops and removes the Windows service "KavoruGateway". Configuration and logs stay.

.EXAMPLE
    .\Uninstall-KavoruService.ps1
#>
[CmdletBinding()]
param()

Set-StrictMode -Version 3.0
$ErrorActionPreference = 'Stop'
# Commands come only from PowerShell's own modules, loaded by full path: with auto-loading, a
# module in the account's own module folder that exports the same name would run instead.
$PSModuleAutoLoadingPreference = 'None'
foreach ($module in 'Microsoft.PowerShell.Utility', 'Microsoft.PowerShell.Management') {
    Import-Module -Name ([System.IO.Path]::Combine($PSHOME, 'Modules', $module, "$module.psd1"))
}

$definition = Get-Content -LiteralPath (Join-Path $PSScriptRoot 'service-definition.json') -Raw -Encoding UTF8 |
    ConvertFrom-Json
$service = Get-Service -Name $definition.serviceName -ErrorAction SilentlyContinue
if ($null -eq $service) {
    Write-Output "Service $($definition.serviceName) is not registered"
    return
}
if ($service.Status -ne 'Stopped') {
    Stop-Service -Name $definition.serviceName -Force
    $service.WaitForStatus('Stopped', [TimeSpan]::FromSeconds(30))
}
& (Join-Path ([Environment]::SystemDirectory) 'sc.exe') delete $definition.serviceName | Out-Null
if ($LASTEXITCODE -ne 0) { throw "sc.exe delete failed with exit code $LASTEXITCODE" }
Write-Output "Removed service $($definition.serviceName)"
