<#
.SYNOPSIS
    Shows the state of the Kavoru Gateway on this computer: service, management page,
    configuration file and installed version.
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

$installDirectory = Split-Path -Parent $PSScriptRoot
$dataDirectory = Join-Path $env:ProgramData 'Kavoru\Gateway'
$version = (Get-Content -LiteralPath (Join-Path $installDirectory 'version.json') -Raw -Encoding UTF8 |
    ConvertFrom-Json).version

$service = Get-Service -Name 'KavoruGateway' -ErrorAction SilentlyContinue
$listening = $false
$client = New-Object System.Net.Sockets.TcpClient
try {
    $connecting = $client.BeginConnect('127.0.0.1', 20709, $null, $null)
    $listening = $connecting.AsyncWaitHandle.WaitOne(1000) -and $client.Connected
} catch {
    $listening = $false
} finally {
    $client.Close()
}

[pscustomobject]@{
    Version          = $version
    InstallDirectory = $installDirectory
    Service          = if ($null -eq $service) { 'not registered' } else { [string] $service.Status }
    ManagementPage   = if ($listening) { 'answering on http://127.0.0.1:20709' } else { 'not answering' }
    Configuration    = if (Test-Path -LiteralPath (Join-Path $dataDirectory 'gateway-config.json')) {
                           Join-Path $dataDirectory 'gateway-config.json'
                       } else { 'not configured yet' }
} | Format-List
