public static class Program
{
    public static int Main(string[] args) => Microsoft.PowerShell.ConsoleShell.Start(null, null, args);
}
