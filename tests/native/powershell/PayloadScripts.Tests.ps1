# The payload's scripts run by PowerShell. The service, network and firewall cmdlets exist only on
# Windows: they are defined here as empty commands and mocked, and the tests check the calls.

BeforeAll {
    $payload = Join-Path $env:KAVORU_SOURCE_DIR 'product/content/payload'
    $service = Join-Path $payload 'service'

    function Get-Service { param([string] $Name, [string] $ErrorAction) }
    function Start-Service { param([string] $Name) }
    function Stop-Service { param([string] $Name, [switch] $Force) }
    function Get-NetTCPConnection { param([string] $State, [int] $LocalPort, [string] $ErrorAction) }
    function Get-NetFirewallRule { param([string] $Group, [string] $ErrorAction) }
    function Remove-NetFirewallRule { param([Parameter(ValueFromPipeline = $true)] $InputObject) process { } }
    function New-NetFirewallRule {
        param([string] $Group, [string] $DisplayName, [string] $Direction, [string] $Protocol, [string] $RemotePort,
              [string] $LocalPort, [string] $Program, [string[]] $Profile, [string] $Action)
    }

    # A service object as Get-Service gives it, with the wait the scripts call.
    function New-FakeService([string] $Status) {
        $fake = [pscustomobject]@{ Name = 'KavoruGateway'; Status = $Status; Waited = $null }
        $fake | Add-Member -MemberType ScriptMethod -Name WaitForStatus -Value { param($status, $timeout) $this.Waited = $status }
        return $fake
    }
}

Describe 'Reset-Kavoru-GatewayAdmin.ps1' {
    BeforeAll {
        $script = Join-Path $payload 'Reset-Kavoru-GatewayAdmin.ps1'
        $ast = [System.Management.Automation.Language.Parser]::ParseFile($script, [ref] $null, [ref] $null)
        foreach ($function in $ast.FindAll({ $args[0] -is [System.Management.Automation.Language.FunctionDefinitionAst] }, $false)) {
            . ([scriptblock]::Create($function.Extent.Text))
        }
    }

    It 'opens the management page in the browser once it answers' {
        Mock Test-ManagementPort { $true }
        Mock Start-Process { }
        & $script -Action OpenSetup 3>$null | Should -Be 'Opened http://127.0.0.1:20709/#/admin'
        Should -Invoke Start-Process -Times 1 -Exactly -ParameterFilter { $FilePath -eq 'http://127.0.0.1:20709/#/admin' }
    }

    It 'opens it with a warning when it does not answer' {
        Mock Wait-ManagementPage { $false }
        Mock Start-Process { }
        $warnings = & $script -Action OpenSetup 3>&1 | Where-Object { $_ -is [System.Management.Automation.WarningRecord] }
        "$warnings" | Should -BeLike '*does not answer yet*'
        Should -Invoke Start-Process -Times 1 -Exactly
    }

    It 'finds a listening port with its own probe' {
        $listener = [System.Net.Sockets.TcpListener]::new([System.Net.IPAddress]::Loopback, 0)
        $listener.Start()
        try {
            $ManagementPort = $listener.LocalEndpoint.Port
            $ManagementHost = '127.0.0.1'
            Test-ManagementPort | Should -BeTrue
        } finally {
            $listener.Stop()
        }
        Test-ManagementPort | Should -BeFalse
    }

    It 'refuses another action' {
        { & $script -Action Reset } | Should -Throw '*does not belong to the set*'
    }
}

Describe 'Start-KavoruGateway.ps1 and Stop-KavoruGateway.ps1' {
    It '<Script> with the service <Status>' -ForEach @(
        @{ Script = 'Start-KavoruGateway.ps1'; Status = 'Stopped'; Says = 'Kavoru Gateway is running; management page: http://127.0.0.1:20709/#/admin'; Calls = 'Start-Service'; Waits = 'Running' }
        @{ Script = 'Start-KavoruGateway.ps1'; Status = 'Running'; Says = 'Kavoru Gateway is already running'; Calls = $null; Waits = $null }
        @{ Script = 'Stop-KavoruGateway.ps1'; Status = 'Running'; Says = 'Kavoru Gateway is stopped'; Calls = 'Stop-Service'; Waits = 'Stopped' }
        @{ Script = 'Stop-KavoruGateway.ps1'; Status = 'Stopped'; Says = 'Kavoru Gateway is already stopped'; Calls = $null; Waits = $null }
    ) {
        $fake = New-FakeService $Status
        Mock Get-Service { $fake }
        Mock Start-Service { }
        Mock Stop-Service { }
        & (Join-Path $service $Script) | Should -Be $Says
        Should -Invoke Get-Service -ParameterFilter { $Name -eq 'KavoruGateway' }
        foreach ($command in 'Start-Service', 'Stop-Service') {
            $times = if ($command -eq $Calls) { 1 } else { 0 }
            Should -Invoke $command -Times $times -Exactly -ParameterFilter { $Name -eq 'KavoruGateway' }
        }
        $fake.Waited | Should -Be $Waits
    }
}

Describe 'Uninstall-KavoruService.ps1' {
    It 'says so when there is no service' {
        Mock Get-Service { $null }
        & (Join-Path $service 'Uninstall-KavoruService.ps1') | Should -Be 'Service KavoruGateway is not registered'
    }
}

Describe 'Scripts that read the configuration and the installation' {
    BeforeAll {
        $env:ProgramData = Join-Path $TestDrive 'ProgramData'
        $data = Join-Path $env:ProgramData 'Kavoru/Gateway'
        New-Item -ItemType Directory -Path $data | Out-Null
        # The scripts join "Kavoru\Gateway" to it: PowerShell's paths take "\" for "/" here.
        $configuration = Join-Path $data 'gateway-config.json'
        # An installation: the service scripts below an install folder with its version file.
        $install = Join-Path $TestDrive 'Kavoru Gateway'
        New-Item -ItemType Directory -Path $install | Out-Null
        Copy-Item -LiteralPath $service -Destination $install -Recurse
        Copy-Item -LiteralPath (Join-Path $payload 'version.json') -Destination $install
    }
    AfterEach { Remove-Item -LiteralPath $configuration -ErrorAction SilentlyContinue }
    # Windows's network modules, which the scripts load by their full path, are not here: their
    # commands are the empty ones above.
    BeforeEach { Mock Import-Module { } -ParameterFilter { $Name -match 'NetSecurity|NetTCPIP' } }

    It 'Get-KavoruGatewayStatus.ps1 reports the version, the service and the configuration' {
        Mock Get-Service { $null }
        $version = (Get-Content -Raw -LiteralPath (Join-Path $payload 'version.json') | ConvertFrom-Json).version
        $text = & (Join-Path $install 'service/Get-KavoruGatewayStatus.ps1') | Out-String
        $text | Should -Match "Version\s+: $([regex]::Escape($version))"
        $text | Should -Match 'Service\s+: not registered'
        $text | Should -Match 'Configuration\s+: not configured yet'
    }

    It 'Test-KavoruGatewayPorts.ps1 names free ports, the configured one, and a conflict' {
        Set-Content -LiteralPath $configuration '{"config":{"directAccessPort":4840}}'
        Mock Get-NetTCPConnection { }
        Mock Get-NetTCPConnection -ParameterFilter { $LocalPort -eq 20709 } {
            [pscustomobject]@{ OwningProcess = $PID; LocalAddress = '127.0.0.1' }
        }
        $lines = & (Join-Path $install 'service/Test-KavoruGatewayPorts.ps1')
        $lines | Should -Be @("Port 20709: $((Get-Process -Id $PID).ProcessName) on 127.0.0.1 (CONFLICT)", 'Port 4840: free')
    }

    It 'Set-KavoruFirewallRules.ps1 allows the direct access port only while remote access is on' -ForEach @(
        @{ Remote = $true; Rules = 2 }
        @{ Remote = $false; Rules = 1 }
    ) {
        Set-Content -LiteralPath $configuration ('{"config":{"remoteAccessEnabled":' + "$Remote".ToLower() + ',"directAccessPort":20710}}')
        Mock Get-NetFirewallRule { [pscustomobject]@{ Name = 'old' } }
        Mock Remove-NetFirewallRule { }
        Mock New-NetFirewallRule { }
        $lines = @(& (Join-Path $install 'service/Set-KavoruFirewallRules.ps1'))
        $lines[-1] | Should -Be "Firewall rules of group 'Kavoru Gateway' are in place"
        Should -Invoke Remove-NetFirewallRule -Times 1 -Exactly
        Should -Invoke New-NetFirewallRule -Times $Rules -Exactly -ParameterFilter { $Group -eq 'Kavoru Gateway' }
        Should -Invoke New-NetFirewallRule -Times ($Rules - 1) -Exactly -ParameterFilter {
            $Direction -eq 'Inbound' -and $LocalPort -eq '20710' -and ($Profile -join ',') -eq 'Domain,Private' }
    }

    It 'Set-KavoruFirewallRules.ps1 refuses before the gateway is configured' {
        Mock Get-NetFirewallRule { }
        Mock Remove-NetFirewallRule { }
        { & (Join-Path $install 'service/Set-KavoruFirewallRules.ps1') } | Should -Throw '*is not configured yet*'
    }
}
