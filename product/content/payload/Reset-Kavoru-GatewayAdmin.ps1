<#
.SYNOPSIS
    Opens the Kavoru Gateway management page, where the administrator account is set up or
    reset.

.DESCRIPTION
    The management page is served by the gateway on the loopback address only:
    http://127.0.0.1:20709/#/admin. The installer starts this helper through the desktop shell
    after an installation, so that the page opens in the signed-in user's default browser and
    not in the elevated installer's session.

.PARAMETER Action
    OpenSetup  waits up to 15 seconds for the page to answer, then opens it in the default
               browser. It opens the page even if it does not answer yet: the browser shows
               it as soon as the service is up.

.EXAMPLE
    powershell -ExecutionPolicy Bypass -File .\Reset-Kavoru-GatewayAdmin.ps1 -Action OpenSetup
#>
[CmdletBinding()]
param(
    [Parameter(Mandatory = $true)]
    [ValidateSet('OpenSetup')]
    [string] $Action
)

Set-StrictMode -Version 3.0
$ErrorActionPreference = 'Stop'
# Commands come only from PowerShell's own modules, loaded by full path: with auto-loading, a
# module in the account's own module folder that exports the same name would run instead.
$PSModuleAutoLoadingPreference = 'None'
foreach ($module in 'Microsoft.PowerShell.Utility', 'Microsoft.PowerShell.Management') {
    Import-Module -Name ([System.IO.Path]::Combine($PSHOME, 'Modules', $module, "$module.psd1"))
}

$ManagementHost = '127.0.0.1'
$ManagementPort = 20709
$ManagementAddress = "http://${ManagementHost}:${ManagementPort}/#/admin"

function Test-ManagementPort {
    $client = New-Object System.Net.Sockets.TcpClient
    try {
        $connecting = $client.BeginConnect($ManagementHost, $ManagementPort, $null, $null)
        if (-not $connecting.AsyncWaitHandle.WaitOne(500)) { return $false }
        $client.EndConnect($connecting)
        return $true
    } catch {
        return $false
    } finally {
        $client.Close()
    }
}

function Wait-ManagementPage([int] $TimeoutSeconds) {
    $deadline = [DateTime]::UtcNow.AddSeconds($TimeoutSeconds)
    while ([DateTime]::UtcNow -lt $deadline) {
        if (Test-ManagementPort) { return $true }
        Start-Sleep -Milliseconds 500
    }
    return $false
}

switch ($Action) {
    'OpenSetup' {
        if (-not (Wait-ManagementPage -TimeoutSeconds 15)) {
            Write-Warning "The management page at $ManagementAddress does not answer yet; opening it anyway."
        }
        # The shell hands an http address to the user's default browser.
        Start-Process -FilePath $ManagementAddress
        Write-Output "Opened $ManagementAddress"
    }
}
