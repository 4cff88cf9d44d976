<#
.SYNOPSIS
    Registers kavoru-gateway.exe of this installation as the Windows service "KavoruGateway".

.DESCRIPTION
    Reads service-definition.json beside this script. An existing service of the same name is
    updated to point at this installation. Run from an elevated PowerShell.

.EXAMPLE
    .\Install-KavoruService.ps1 -Start
#>
[CmdletBinding()]
param(
    # Start the service once it is registered.
    [switch] $Start
)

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
$installDirectory = Split-Path -Parent $PSScriptRoot
$program = Join-Path $installDirectory $definition.program
if (-not (Test-Path -LiteralPath $program -PathType Leaf)) {
    throw "Gateway program not found: $program"
}
$binaryPath = '"{0}" {1}' -f $program, $definition.arguments
$sc = Join-Path ([Environment]::SystemDirectory) 'sc.exe'

$existing = Get-Service -Name $definition.serviceName -ErrorAction SilentlyContinue
if ($null -eq $existing) {
    New-Service -Name $definition.serviceName -BinaryPathName $binaryPath -DisplayName $definition.displayName `
        -Description $definition.description -StartupType $definition.startType `
        -DependsOn $definition.dependencies | Out-Null
    Write-Output "Registered service $($definition.serviceName)"
} else {
    & $sc config $definition.serviceName binPath= $binaryPath start= auto | Out-Null
    if ($LASTEXITCODE -ne 0) { throw "sc.exe config failed with exit code $LASTEXITCODE" }
    Write-Output "Updated service $($definition.serviceName) to $binaryPath"
}

if ($definition.delayedAutoStart) {
    & $sc config $definition.serviceName start= delayed-auto | Out-Null
}
$restart = $definition.restartOnFailure
$actions = 'restart/{0}/restart/{1}/restart/{2}' -f ($restart.firstDelaySeconds * 1000),
    ($restart.secondDelaySeconds * 1000), ($restart.laterDelaySeconds * 1000)
& $sc failure $definition.serviceName reset= $restart.resetAfterSeconds actions= $actions | Out-Null
if ($LASTEXITCODE -ne 0) { throw "sc.exe failure failed with exit code $LASTEXITCODE" }

if ($Start) {
    Start-Service -Name $definition.serviceName
    Write-Output "Started service $($definition.serviceName)"
}
