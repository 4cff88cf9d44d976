#include "app/usage_text.h"

#include "core/text_conversion.h"
#include "product_version.h"

namespace kavoru {

std::string UsageText(std::string_view role) {
    const bool access = role == "access";
    const bool server = role == "server";
    const std::string program = access ? "KavoruAccessSetup.exe" : server ? "KavoruServerSetup.exe" : "KavoruGatewaySetup.exe";
    std::string text = "Usage: " + program + " [options]\n\n";
    text += "  (no options)             open the installer window: install or upgrade\n";
    text += "  --quiet                  install or upgrade without a window; run it elevated or as SYSTEM\n";
    if (role == "gateway") text += "  --settings FILE          with --quiet: the gateway's settings, a JSON file\n";
    text += "  --log FILE               also write the run's lines, its failure line and its transcript to FILE\n";
    if (access) text += "  --directory FOLDER       the folder to install into (default: the registered one)\n";
    if (!server) {
        text += "  --uninstall --quiet      remove the registered installation without a window\n";
        text += "  Uninstall.exe --quiet    the same, from the install folder (the registration's QuietUninstallString)\n";
    }
    text += "  --verify-only [--output FOLDER]\n";
    text += "                           extract and check the package in FOLDER (default %TEMP%); installs nothing\n";
    text += "  --version                print the version\n";
    text += "  --help, -h, /?           print this text\n\n";
    text += "Exit codes: 0 done; the install script's code when it failed; 1618 another installation or\n";
    text += "uninstallation is running (retry later); 740 not elevated; 1 any other failure.\n\n";
    text += "Output: with standard output redirected, the run's lines and one result line\n";
    text += "(KAVORU_NATIVE_INSTALLER_...); a failure is one line on standard error. The transcript is\n";
    text += "install.log in the KavoruSetup-{GUID} folder below %TEMP% (C:\\Windows\\Temp for SYSTEM)\n";
    text += "that the \"Installer evidence retained:\" line names.\n\n";
    text += "This is a Windows (GUI) program: a console does not wait for it. Wait for its exit code with\n";
    text += "  start \"\" /wait " + program + " --quiet   (cmd; then %ERRORLEVEL%)\n";
    text += "  (Start-Process " + program + " --quiet -Wait -PassThru).ExitCode   (PowerShell)\n";
    return text;
}

std::string VersionText() { return WideToUtf8(KAVORU_VERSION_TEXT) + "\n"; }

}  // namespace kavoru
