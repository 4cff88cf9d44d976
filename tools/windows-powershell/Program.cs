using System;
using System.Management.Automation.Runspaces;

// PowerShell's own console shell, built for Windows to stand at the system PowerShell path of the
// test prefixes: the command line, standard input and output, and exit codes are pwsh's.
public static class Program
{
    // The install script trusts SYSTEM and Administrators as the owners of the gateway's data
    // folder, the owners Windows gives whatever an elevated administrator or SYSTEM creates. Wine
    // makes the running account the owner of every file and reads every access list back as
    // admitting it, so a test names that account (a SID) in KAVORU_TEST_TRUSTED_ACCOUNT, and this
    // host hands it to the script as a session variable. A real Windows PowerShell defines no such
    // variable, and nothing in a run's environment can define one.
    private const string TrustedAccountVariable = "KavoruTestTrustedAccount";

    public static int Main(string[] args)
    {
        InitialSessionState state = InitialSessionState.CreateDefault2();
        string? account = Environment.GetEnvironmentVariable("KAVORU_TEST_TRUSTED_ACCOUNT");
        if (!string.IsNullOrEmpty(account))
        {
            state.Variables.Add(new SessionStateVariableEntry(TrustedAccountVariable, account,
                "the account the test platform makes the owner of every file"));
        }
        return Microsoft.PowerShell.ConsoleShell.Start(state, null, null, args);
    }
}
