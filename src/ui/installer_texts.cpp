#include "ui/installer_texts.h"

#include <algorithm>

#include "core/installer_role.h"
#include "core/launch_settings.h"
#include "transaction/installation_discovery.h"
#include "ui/installer_ui_state.h"

namespace kavoru {

UiFacts CurrentFacts(bool withInstallation) {
    const LaunchSettings& settings = CurrentLaunchSettings();
    const InstallerUiState& state = UiState();
    UiFacts facts;
    facts.role = InstallerRole();
    facts.uninstallMode = settings.uninstallMode;
    facts.elevatedInstance = settings.elevatedInstance;
    facts.busy = state.busy.load();
    facts.finished = state.finished;
    facts.succeeded = state.succeeded;
    facts.configRead = state.configRead;
    facts.existingInstallation = withInstallation && IsExistingInstallation(settings.installDirectory);
    return facts;
}

bool IsConfigFormShown(const UiFacts& facts) {
    return facts.role == "gateway" && !facts.uninstallMode && !facts.finished && facts.configRead;
}

bool IsGatewayInstallSucceeded(const UiFacts& facts) {
    return facts.finished && facts.succeeded && !facts.uninstallMode && facts.role == "gateway";
}

bool IsLocationEditable(const UiFacts& facts) {
    return facts.role == "access" && !facts.uninstallMode && !facts.elevatedInstance && !facts.busy && !facts.finished;
}

bool IsConfigFormShown() { return IsConfigFormShown(CurrentFacts()); }
bool IsGatewayInstallSucceeded() { return IsGatewayInstallSucceeded(CurrentFacts()); }
bool IsLocationEditable() { return IsLocationEditable(CurrentFacts()); }

std::wstring TitleText(const UiFacts& facts) {
    if (facts.finished) {
        if (!facts.succeeded) return L"操作未完成";
        return facts.uninstallMode ? L"卸载完成" : L"安装完成";
    }
    return std::wstring(facts.uninstallMode ? L"卸载 Kavoru " : L"Kavoru ") + L"网关";
}

std::wstring PrimaryButtonText(const UiFacts& facts) {
    if (facts.uninstallMode) return L"立即卸载";
    if (facts.role == "gateway") return facts.configRead ? L"安装并应用" : L"继续配置";
    if (facts.role == "server") return L"安装 / 升级";
    return facts.existingInstallation ? L"立即升级" : L"立即安装";
}

std::wstring InitialStatusText(const UiFacts& facts) {
    if (facts.uninstallMode) return L"卸载程序文件，保留现有配置和业务数据。";
    if (facts.role == "gateway" && !facts.configRead) return L"先检查现有配置，再完成安装设置。";
    if (facts.role == "server") return L"自动识别服务目录，安装或升级时保留现有数据。";
    return facts.existingInstallation ? L"已检测到现有安装，升级将保留配置。" : L"准备就绪，安装前将检查现有目录。";
}

std::wstring SubtitleText(std::string_view role) {
    if (role == "server") return L"连接服务与访问管理";
    if (role == "gateway") return L"远程接入与工业设备连接";
    return L"远程连接与设备管理";
}

std::wstring LocationCaptionText(std::string_view role, bool uninstallMode) {
    return role == "server" && !uninstallMode ? L"安装位置 · 自动识别" : L"安装位置";
}

std::wstring DirectoryLabelText(bool locationEditable) {
    return locationEditable ? L"安装目录" : L"安装目录（自动管理）";
}

std::wstring DirectoryHintText(std::string_view role) {
    if (role == "server") return L"服务目录由安装程序自动识别，升级时保留原目录和业务数据。";
    if (role == "gateway") return L"网关使用受保护的服务目录，升级时保留现有配置。";
    return L"升级请沿用原安装位置；已有目录会在写入前进行安全检查。";
}

std::wstring SignerNameForDisplay(std::wstring_view name) {
    std::wstring shown;
    shown.reserve(name.size());
    for (const wchar_t c : name) {
        const bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f);
        const bool bidirectional = (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0x200e ||
                                   c == 0x200f || c == 0x061c;
        if (!control && !bidirectional) shown += c;
    }
    return shown;
}

std::wstring BuildNoteText(const std::optional<std::wstring>& verifiedSigner) {
    if (!verifiedSigner) return kBuildNote;
    // The name comes from the certificate as its maker wrote it: U+202E and "uorvaK" draw as "Kavoru".
    const std::wstring signer = SignerNameForDisplay(*verifiedSigner);
    // A certificate without a subject name (or with nothing drawable in it) is still a valid signature.
    if (signer.empty()) return L"已签名";
    return L"已签名 · " + signer;
}

std::wstring WindowCaption(bool uninstallMode) {
    return uninstallMode ? L"Kavoru 卸载程序" : L"Kavoru Gateway 安装程序";
}

SIZE ClientSizeDip(std::string_view role, bool uninstallMode, bool elevatedInstance) {
    if (role == "gateway" && !uninstallMode && elevatedInstance) return SIZE{960, 740};
    return SIZE{640, 480};
}

std::wstring FailureSummary(const std::wstring& logText) {
    // First match wins: a damaged package explains a refused lock better than the other way round.
    static const struct {
        const wchar_t* marker;
        const wchar_t* summary;
    } rules[] = {
        {L"Existing directory is not a recognized", L"无法识别已有安装目录。请保留原目录，并查看详细日志。"},
        {L"SHA256", L"安装文件校验失败。请重新获取完整安装包后重试。"},
        {L"decompression failed", L"安装文件校验失败。请重新获取完整安装包后重试。"},
        {L"Another product installation", L"另一个安装任务正在运行，请等待它结束后重试。"},
    };
    for (const auto& rule : rules) {
        if (logText.find(rule.marker) != std::wstring::npos) return rule.summary;
    }
    return L"操作未完成，请查看详细日志。原始日志与回滚资料会保留。";
}

std::wstring OperationDoneStatus(bool succeeded, bool uninstallMode, bool configApplied, const std::wstring& logText) {
    if (!succeeded) return FailureSummary(logText);
    if (configApplied) return L"安装完成，配置已生效。";
    return uninstallMode ? L"卸载已完成，用户数据已保留。" : L"安装已完成，组件与配置提示可在日志中查看。";
}

std::wstring PhaseStatusText(WPARAM phase, bool uninstallMode) {
    if (phase == 0) return L"正在解压并校验安装文件，请稍候…";
    if (phase == 2) return L"正在校验配置…";
    return uninstallMode ? L"正在卸载程序，保留用户数据…" : L"正在安装并更新组件，请勿关闭窗口…";
}

std::wstring OptionsToggleText(bool gatewayInstallSucceeded, bool optionsExpanded) {
    if (gatewayInstallSucceeded) return L"打开管理页面";
    return optionsExpanded ? L"收起安装选项" : L"安装选项";
}

std::wstring LogToggleText(bool logExpanded) { return logExpanded ? L"收起详细日志" : L"查看详细日志"; }

bool AppendToLog(std::wstring& logText, const std::wstring& line) {
    // A zero character would end the text wherever the log is handed on as a C string (the edit
    // control, the clipboard): every later line would vanish from view. It shows as U+FFFD.
    const std::size_t start = logText.size();
    logText += line;
    std::replace(logText.begin() + static_cast<std::ptrdiff_t>(start), logText.end(), L'\0', L'\uFFFD');
    if (logText.size() <= kLogCapacity) return false;
    logText.erase(0, logText.size() - kLogCapacity);
    return true;
}

}  // namespace kavoru
