<#
.SYNOPSIS
    Collects what Kavoru support needs into one ZIP file on the desktop: versions, service
    state, ports, recent logs and the configuration with its secrets removed.

.DESCRIPTION
    The gateway key is replaced by "<removed>" and the administrator credential is left out
    entirely; check the archive before you send it.
#>
[CmdletBinding()]
param(
    [string] $OutputDirectory = [Environment]::GetFolderPath('Desktop')
)

Set-StrictMode -Version 3.0
$ErrorActionPreference = 'Stop'
# Commands come only from PowerShell's own modules, loaded by full path: with auto-loading, a
# module in the account's own module folder that exports the same name would run instead.
$PSModuleAutoLoadingPreference = 'None'
foreach ($module in 'Microsoft.PowerShell.Utility', 'Microsoft.PowerShell.Management', 'Microsoft.PowerShell.Archive') {
    Import-Module -Name ([System.IO.Path]::Combine($PSHOME, 'Modules', $module, "$module.psd1"))
}

$stamp = Get-Date -Format 'yyyyMMdd-HHmmss'
$work = Join-Path $env:TEMP "kavoru-diagnostics-$stamp"
New-Item -ItemType Directory -Path $work | Out-Null
try {
    $dataDirectory = Join-Path $env:ProgramData 'Kavoru\Gateway'
    & (Join-Path $PSScriptRoot 'Get-KavoruGatewayStatus.ps1') | Out-File (Join-Path $work 'status.txt') -Encoding UTF8
    & (Join-Path $PSScriptRoot 'Test-KavoruGatewayPorts.ps1') | Out-File (Join-Path $work 'ports.txt') -Encoding UTF8
    Get-ComputerInfo -Property OsName, OsVersion, OsBuildNumber, CsSystemType |
        Out-File (Join-Path $work 'system.txt') -Encoding UTF8

    $configurationPath = Join-Path $dataDirectory 'gateway-config.json'
    if (Test-Path -LiteralPath $configurationPath) {
        $document = Get-Content -LiteralPath $configurationPath -Raw -Encoding UTF8 | ConvertFrom-Json
        if ($document.config.PSObject.Properties['key']) { $document.config.key = '<removed>' }
        $document.PSObject.Properties.Remove('admin')
        $document | ConvertTo-Json -Depth 8 | Out-File (Join-Path $work 'gateway-config.redacted.json') -Encoding UTF8
    }

    $logs = Join-Path $dataDirectory 'logs'
    if (Test-Path -LiteralPath $logs) {
        Get-ChildItem -LiteralPath $logs -Filter '*.log' | Sort-Object LastWriteTime -Descending |
            Select-Object -First 5 | Copy-Item -Destination $work
    }

    $archive = Join-Path $OutputDirectory "kavoru-diagnostics-$stamp.zip"
    Compress-Archive -Path (Join-Path $work '*') -DestinationPath $archive
    Write-Output "Diagnostics written to $archive"
} finally {
    Remove-Item -LiteralPath $work -Recurse -Force
}
