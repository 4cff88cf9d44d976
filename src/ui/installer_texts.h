#pragma once
// The window's text and state rules: pure functions of the facts they look at, with the
// installer role as a parameter so every role's rules can be tested from one test program. The
// window calls them through CurrentFacts().
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "product_version.h"

namespace kavoru {

// Everything the text and state rules look at.
struct UiFacts {
    std::string_view role;  // "gateway", "server" or "access"
    bool uninstallMode = false;
    bool elevatedInstance = false;
    bool busy = false;
    bool finished = false;
    bool succeeded = false;
    bool configRead = false;
    bool existingInstallation = false;  // IsExistingInstallation at installDirectory
};

// The facts of the running window: the build's role, the launch settings and InstallerUiState.
// `existingInstallation` is only looked up (registry and file system) when `withInstallation`.
UiFacts CurrentFacts(bool withInstallation = false);

bool IsConfigFormShown(const UiFacts& facts);
bool IsGatewayInstallSucceeded(const UiFacts& facts);
// Only the role "access", neither elevated nor uninstalling, neither busy nor finished.
bool IsLocationEditable(const UiFacts& facts);

// The same three for the running window.
bool IsConfigFormShown();
bool IsGatewayInstallSucceeded();
bool IsLocationEditable();

std::wstring TitleText(const UiFacts& facts);
std::wstring PrimaryButtonText(const UiFacts& facts);
std::wstring InitialStatusText(const UiFacts& facts);

// Initial texts of fixed controls.
std::wstring SubtitleText(std::string_view role);
std::wstring LocationCaptionText(std::string_view role, bool uninstallMode);
std::wstring DirectoryLabelText(bool locationEditable);
std::wstring DirectoryHintText(std::string_view role);
// "Kavoru 卸载程序" or "Kavoru Gateway 安装程序".
std::wstring WindowCaption(bool uninstallMode);
// Client size in DIP: the large window only for the elevated gateway installation.
SIZE ClientSizeDip(std::string_view role, bool uninstallMode, bool elevatedInstance);

// The first matching failure summary of WM_APP_OPERATION_DONE.
std::wstring FailureSummary(const std::wstring& logText);
// statusText after WM_APP_OPERATION_DONE: the outcome, the failure summary, the applied configuration.
std::wstring OperationDoneStatus(bool succeeded, bool uninstallMode, bool configApplied, const std::wstring& logText);
std::wstring PhaseStatusText(WPARAM phase, bool uninstallMode);

// Toggle captions.
std::wstring OptionsToggleText(bool gatewayInstallSucceeded, bool optionsExpanded);
std::wstring LogToggleText(bool logExpanded);

inline constexpr wchar_t kManagementAddress[] = L"http://127.0.0.1:20709/#/admin";
inline constexpr wchar_t kVersionText[] = KAVORU_VERSION_TEXT L" · Windows x64";
inline constexpr wchar_t kBuildNote[] = L"验证版 · 未签名";
// The footer's note: kBuildNote unless the installer's own signature was verified, then
// "已签名 · <signer>" with the name as SignerNameForDisplay gives it.
std::wstring BuildNoteText(const std::optional<std::wstring>& verifiedSigner);
// The signer's name without the characters that would make it read as another: the bidirectional
// controls (U+202A-U+202E, U+2066-U+2069, U+200E, U+200F, U+061C), which reorder what follows
// them, and every other control character (U+0000-U+001F, U+007F-U+009F).
std::wstring SignerNameForDisplay(std::wstring_view name);
inline constexpr std::size_t kLogCapacity = 4194304;  // characters, also the edit's text limit

// Appends `line` to `logText` (a zero character in it becomes U+FFFD) and keeps at most
// kLogCapacity characters, dropping the oldest. Returns true when characters were dropped (the view must then take the whole text again).
bool AppendToLog(std::wstring& logText, const std::wstring& line);

}  // namespace kavoru
