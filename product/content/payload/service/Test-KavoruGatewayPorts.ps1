<#
.SYNOPSIS
    Reports which program holds the ports the Kavoru Gateway needs: the management page
    (127.0.0.1:20709) and the direct access port of the configuration (20710 by default).
#>
[CmdletBinding()]
param(
    [int] $DirectAccessPort = 0
)

Set-StrictMode -Version 3.0
$ErrorActionPreference = 'Stop'
# Commands come only from PowerShell's own modules, loaded by full path: with auto-loading, a
# module in the account's own module folder that exports the same name would run instead.
$PSModuleAutoLoadingPreference = 'None'
foreach ($module in 'Microsoft.PowerShell.Utility', 'Microsoft.PowerShell.Management') {
    Import-Module -Name ([System.IO.Path]::Combine($PSHOME, 'Modules', $module, "$module.psd1"))
}
# Windows's own NetTCPIP module lies beside Windows PowerShell's, also when PowerShell 7 runs this.
Import-Module -Name ([System.IO.Path]::Combine([Environment]::SystemDirectory, 'WindowsPowerShell\v1.0\Modules\NetTCPIP\NetTCPIP.psd1'))

if ($DirectAccessPort -eq 0) {
    $DirectAccessPort = 20710
    $configurationPath = Join-Path $env:ProgramData 'Kavoru\Gateway\gateway-config.json'
    if (Test-Path -LiteralPath $configurationPath) {
        $DirectAccessPort = (Get-Content -LiteralPath $configurationPath -Raw -Encoding UTF8 |
            ConvertFrom-Json).config.directAccessPort
    }
}

foreach ($port in @(20709, $DirectAccessPort)) {
    $listeners = @(Get-NetTCPConnection -State Listen -LocalPort $port -ErrorAction SilentlyContinue)
    if ($listeners.Count -eq 0) {
        Write-Output ("Port {0}: free" -f $port)
        continue
    }
    foreach ($listener in $listeners) {
        $process = Get-Process -Id $listener.OwningProcess -ErrorAction SilentlyContinue
        $name = if ($null -eq $process) { "process $($listener.OwningProcess)" } else { $process.ProcessName }
        $verdict = if ($name -eq 'kavoru-gateway') { 'in use by the gateway' } else { 'CONFLICT' }
        Write-Output ("Port {0}: {1} on {2} ({3})" -f $port, $name, $listener.LocalAddress, $verdict)
    }
}
