<#
.SYNOPSIS
    Creates, or with -Remove deletes, the Windows Firewall rules of the Kavoru Gateway.

.DESCRIPTION
    The direct access port is read from the gateway's configuration
    (%ProgramData%\Kavoru\Gateway\gateway-config.json); the inbound rule exists only while
    remote access is enabled there. The management page listens on 127.0.0.1 only and needs
    no rule. Run from an elevated PowerShell.
#>
[CmdletBinding()]
param(
    [switch] $Remove
)

Set-StrictMode -Version 3.0
$ErrorActionPreference = 'Stop'
# Commands come only from PowerShell's own modules, loaded by full path: with auto-loading, a
# module in the account's own module folder that exports the same name would run instead.
$PSModuleAutoLoadingPreference = 'None'
foreach ($module in 'Microsoft.PowerShell.Utility', 'Microsoft.PowerShell.Management') {
    Import-Module -Name ([System.IO.Path]::Combine($PSHOME, 'Modules', $module, "$module.psd1"))
}
# Windows's own NetSecurity module lies beside Windows PowerShell's, also when PowerShell 7 runs this.
Import-Module -Name ([System.IO.Path]::Combine([Environment]::SystemDirectory, 'WindowsPowerShell\v1.0\Modules\NetSecurity\NetSecurity.psd1'))

$group = 'Kavoru Gateway'
Get-NetFirewallRule -Group $group -ErrorAction SilentlyContinue | Remove-NetFirewallRule
if ($Remove) {
    Write-Output "Removed the firewall rules of group '$group'"
    return
}

$configurationPath = Join-Path $env:ProgramData 'Kavoru\Gateway\gateway-config.json'
if (-not (Test-Path -LiteralPath $configurationPath)) {
    throw "The gateway is not configured yet: $configurationPath not found"
}
$config = (Get-Content -LiteralPath $configurationPath -Raw -Encoding UTF8 | ConvertFrom-Json).config
$program = Join-Path (Split-Path -Parent $PSScriptRoot) 'kavoru-gateway.exe'

New-NetFirewallRule -Group $group -DisplayName 'Kavoru Gateway uplink (outbound TCP 443)' -Direction Outbound `
    -Protocol TCP -RemotePort 443 -Program $program -Action Allow | Out-Null
if ($config.remoteAccessEnabled) {
    New-NetFirewallRule -Group $group -DisplayName 'Kavoru Gateway direct access (TCP)' -Direction Inbound `
        -Protocol TCP -LocalPort $config.directAccessPort -Program $program -Profile Domain, Private `
        -Action Allow | Out-Null
    Write-Output "Allowed inbound TCP $($config.directAccessPort) for remote access"
}
Write-Output "Firewall rules of group '$group' are in place"
