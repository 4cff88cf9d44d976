// The window's pure rules, every role: texts, the failure summaries, the placement arithmetic of
// the page, the form, the footer, scrolling and PlaceWindow, and the button colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "core/text_conversion.h"
#include "ui/installer_texts.h"
#include "ui/layout_rules.h"
#include "ui/log_view.h"
#include "ui/painting.h"

namespace kavoru {
namespace {

// Sets the role and leaves the other fields at their defaults, so a test states just the flags its
// rule depends on. The first title expected below relies on those defaults meaning neither
// uninstalling nor finished.
UiFacts Facts(const char* role) {
    UiFacts facts;
    facts.role = role;
    return facts;
}

// The gateway's button waits on configRead: without it the text leads on to the configuration,
// with it to the installation. The access role switches on existing instead, while the two server
// rows differ in existing and still share their texts. In uninstall mode the gateway and access
// rows agree.
TEST(UiTextRules, PrimaryButtonAndStatusPerRoleAndMode) {
    struct Case {
        const char* role;
        bool uninstall, configRead, existing;
        const wchar_t* button;
        const wchar_t* status;
    } cases[] = {
        {"gateway", false, false, false, L"继续配置", L"先检查现有配置，再完成安装设置。"},
        {"gateway", false, true, false, L"安装并应用", L"准备就绪，安装前将检查现有目录。"},
        {"gateway", false, true, true, L"安装并应用", L"已检测到现有安装，升级将保留配置。"},
        {"gateway", true, false, true, L"立即卸载", L"卸载程序文件，保留现有配置和业务数据。"},
        {"server", false, false, false, L"安装 / 升级", L"自动识别服务目录，安装或升级时保留现有数据。"},
        {"server", false, false, true, L"安装 / 升级", L"自动识别服务目录，安装或升级时保留现有数据。"},
        {"access", false, false, false, L"立即安装", L"准备就绪，安装前将检查现有目录。"},
        {"access", false, false, true, L"立即升级", L"已检测到现有安装，升级将保留配置。"},
        {"access", true, false, true, L"立即卸载", L"卸载程序文件，保留现有配置和业务数据。"},
    };
    for (const Case& c : cases) {
        // The two expectations below serve all nine rows from the same source lines, so this trace
        // is what tells which row failed.
        SCOPED_TRACE(std::string(c.role) + (c.uninstall ? " uninstall" : "") + (c.configRead ? " read" : "") +
                     (c.existing ? " existing" : ""));
        UiFacts facts = Facts(c.role);
        facts.uninstallMode = c.uninstall;
        facts.configRead = c.configRead;
        facts.existingInstallation = c.existing;
        EXPECT_EQ(PrimaryButtonText(facts), c.button);
        EXPECT_EQ(InitialStatusText(facts), c.status);
    }
}

TEST(UiTextRules, TitleFollowsModeAndOutcome) {
    // One set of facts is changed step by step, so the order of the assignments matters: a title
    // is expected with the flags set earlier still in place.
    UiFacts facts = Facts("access");
    EXPECT_EQ(TitleText(facts), L"Kavoru 网关");
    facts.uninstallMode = true;
    EXPECT_EQ(TitleText(facts), L"卸载 Kavoru 网关");
    facts.finished = true;
    // The outcome is looked at before the mode: uninstallMode is still set here, yet finished
    // without succeeded gives the title for an incomplete operation.
    EXPECT_EQ(TitleText(facts), L"操作未完成");
    facts.succeeded = true;
    EXPECT_EQ(TitleText(facts), L"卸载完成");
    // After success the mode counts again and picks between the two completion titles.
    facts.uninstallMode = false;
    EXPECT_EQ(TitleText(facts), L"安装完成");
}

TEST(UiTextRules, FixedControlTextsPerRole) {
    EXPECT_EQ(SubtitleText("server"), L"连接服务与访问管理");
    EXPECT_EQ(SubtitleText("gateway"), L"远程接入与工业设备连接");
    EXPECT_EQ(SubtitleText("access"), L"远程连接与设备管理");
    // Of these three calls, just the server role with a false flag gets the suffix about automatic
    // detection. A true flag or the gateway role gives the plain caption.
    EXPECT_EQ(LocationCaptionText("server", false), L"安装位置 · 自动识别");
    EXPECT_EQ(LocationCaptionText("server", true), L"安装位置");
    EXPECT_EQ(LocationCaptionText("gateway", false), L"安装位置");
    EXPECT_EQ(DirectoryLabelText(true), L"安装目录");
    EXPECT_EQ(DirectoryLabelText(false), L"安装目录（自动管理）");
    EXPECT_EQ(DirectoryHintText("server"), L"服务目录由安装程序自动识别，升级时保留原目录和业务数据。");
    EXPECT_EQ(DirectoryHintText("gateway"), L"网关使用受保护的服务目录，升级时保留现有配置。");
    EXPECT_EQ(DirectoryHintText("access"), L"升级请沿用原安装位置；已有目录会在写入前进行安全检查。");
    EXPECT_EQ(WindowCaption(false), L"Kavoru Gateway 安装程序");
    EXPECT_EQ(WindowCaption(true), L"Kavoru 卸载程序");
    // Wrapping the constant makes this a comparison of contents; two raw wide-character pointers
    // would be compared by where they point.
    EXPECT_EQ(std::wstring(kManagementAddress), L"http://127.0.0.1:20709/#/admin");
}

// The footer draws the signer's name from the certificate; a name that reorders or hides its own
// letters must not read as another signer's.
TEST(UiTextRules, TheSignerNameLosesBidirectionalAndOtherControlCharacters) {
    // Literals are split after hexadecimal escapes because such an escape swallows every hex digit
    // that follows it: \x202D written directly before A would be read as one larger number. B and
    // C need the same break.
    const struct {
        // A std::wstring rather than a pointer, because one row has a zero character inside. Its
        // length of 8 counts Nul, the zero and Name; built from a pointer alone, the string would
        // end after Nul.
        std::wstring name;
        std::wstring note;
    } cases[] = {
        {L"Kavoru Ltd", L"已签名 · Kavoru Ltd"},
        {L"\x202E" L"uorvaK", L"已签名 · uorvaK"},
        {L"\x202A\x202B\x202C\x202D" L"A" L"\x2066\x2067\x2068\x2069" L"B" L"\x200E\x200F\x061C" L"C",
         L"已签名 · ABC"},
        {L"Tab\tLine\nEnd\r\x7f\x85\x9f" L"!", L"已签名 · TabLineEnd!"},
        {std::wstring(L"Nul\0Name", 8), L"已签名 · NulName"},
        // Neighbours of the ranges, the joiners and Chinese names stay.
        {L"\x2029\x202F\x2065\x206A\x200D\x061B\xa0" L"中文", L"已签名 · \x2029\x202F\x2065\x206A\x200D\x061B\xa0" L"中文"},
        {L"\x202E\x200F", L"已签名"},
        {L"", L"已签名"},
    };
    // A name that consists of stripped characters ends up with the same note as an empty one:
    // signed, with no separator left hanging behind it.
    for (const auto& c : cases) EXPECT_EQ(BuildNoteText(c.name), c.note) << WideToUtf8(c.name);
    // A missing signer is not the same as an empty name: nullopt gives the unsigned note, an empty
    // string still gives the signed one.
    EXPECT_EQ(BuildNoteText(std::nullopt), L"验证版 · 未签名");
}

// The first row meets all three conditions. The later rows break one each: not elevated,
// uninstalling, or a role other than gateway.
TEST(UiTextRules, ClientSizeIsLargeOnlyForTheElevatedGatewayInstallation) {
    const struct {
        const char* role;
        bool uninstall, elevated;
        LONG width, height;
    } cases[] = {
        {"gateway", false, true, 960, 740}, {"gateway", false, false, 640, 480}, {"gateway", true, true, 640, 480},
        {"server", false, true, 640, 480},  {"access", false, true, 640, 480},
    };
    for (const auto& c : cases) {
        const SIZE size = ClientSizeDip(c.role, c.uninstall, c.elevated);
        EXPECT_EQ(size.cx, c.width) << c.role;
        EXPECT_EQ(size.cy, c.height) << c.role;
    }
}

TEST(UiStateRules, FormSucceededInstallAndEditableLocation) {
    UiFacts gateway = Facts("gateway");
    gateway.configRead = true;
    EXPECT_TRUE(IsConfigFormShown(gateway));
    // finished hides the form whatever the outcome, since succeeded is still unset at this point.
    gateway.finished = true;
    EXPECT_FALSE(IsConfigFormShown(gateway));
    gateway.succeeded = true;
    EXPECT_TRUE(IsGatewayInstallSucceeded(gateway));
    // A successful removal also has finished and succeeded set, so uninstallMode is what keeps it
    // from counting as an installation.
    gateway.uninstallMode = true;
    EXPECT_FALSE(IsGatewayInstallSucceeded(gateway));
    UiFacts server = Facts("server");
    // The server gets the same three flags that made the gateway count as installed, which leaves
    // the role as the reason for the second false result below.
    server.configRead = server.finished = server.succeeded = true;
    EXPECT_FALSE(IsConfigFormShown(server));
    EXPECT_FALSE(IsGatewayInstallSucceeded(server));

    EXPECT_TRUE(IsLocationEditable(Facts("access")));
    EXPECT_FALSE(IsLocationEditable(Facts("gateway")));
    EXPECT_FALSE(IsLocationEditable(Facts("server")));
    // The loop runs over pointers to members and starts each pass from fresh facts, so one flag
    // alone has to make the location read-only. A flag carried over from the pass before would
    // hide a missing check.
    for (bool UiFacts::*flag : {&UiFacts::uninstallMode, &UiFacts::elevatedInstance, &UiFacts::busy, &UiFacts::finished}) {
        UiFacts access = Facts("access");
        access.*flag = true;
        EXPECT_FALSE(IsLocationEditable(access));
    }
}

TEST(UiTextRules, FailureSummariesTakeTheFirstMatchingRule) {
    // A log can hold several markers, but one summary is shown. In the first row the directory
    // marker wins over SHA256, in the second SHA256 wins over the running installation. Matching
    // is case-sensitive, and a log with no marker, the empty one included, gets the general text.
    const struct {
        const wchar_t* log;
        const wchar_t* summary;
    } cases[] = {
        {L"x Existing directory is not a recognized y SHA256", L"无法识别已有安装目录。请保留原目录，并查看详细日志。"},
        {L"SHA256 mismatch\nAnother product installation is running", L"安装文件校验失败。请重新获取完整安装包后重试。"},
        {L"block decompression failed", L"安装文件校验失败。请重新获取完整安装包后重试。"},
        {L"Another product installation is running", L"另一个安装任务正在运行，请等待它结束后重试。"},
        {L"sha256 (lower case is no marker)", L"操作未完成，请查看详细日志。原始日志与回滚资料会保留。"},
        {L"", L"操作未完成，请查看详细日志。原始日志与回滚资料会保留。"},
    };
    for (const auto& c : cases) EXPECT_EQ(FailureSummary(c.log), c.summary) << c.log;
}

TEST(UiTextRules, OperationDoneStatusAndPhases) {
    EXPECT_EQ(OperationDoneStatus(true, false, false, L""), L"安装已完成，组件与配置提示可在日志中查看。");
    EXPECT_EQ(OperationDoneStatus(true, true, false, L""), L"卸载已完成，用户数据已保留。");
    // With the third flag set, the success text says that the configuration is in effect instead
    // of pointing to the log.
    EXPECT_EQ(OperationDoneStatus(true, false, true, L""), L"安装完成，配置已生效。");
    // A false first argument turns the call into a failure report: the third flag no longer
    // matters and the log goes through the same markers as FailureSummary, here SHA256.
    EXPECT_EQ(OperationDoneStatus(false, false, true, L"SHA256"), L"安装文件校验失败。请重新获取完整安装包后重试。");
    // Phases 0 and 2 have texts of their own. For the other two numbers tried, 1 and 7, the text
    // is the general one for installing or for uninstalling, as the flag says.
    EXPECT_EQ(PhaseStatusText(0, false), L"正在解压并校验安装文件，请稍候…");
    EXPECT_EQ(PhaseStatusText(2, true), L"正在校验配置…");
    EXPECT_EQ(PhaseStatusText(1, false), L"正在安装并更新组件，请勿关闭窗口…");
    EXPECT_EQ(PhaseStatusText(7, true), L"正在卸载程序，保留用户数据…");
}

TEST(UiTextRules, LogKeepsExactlyTheNewestCharacters) {
    // Three characters short of the capacity, so the first append fills the log exactly. That
    // still returns false, because nothing had to be dropped.
    std::wstring log(kLogCapacity - 3, L'a');
    EXPECT_FALSE(AppendToLog(log, L"bcd"));
    EXPECT_EQ(log.size(), kLogCapacity);
    // Four more characters push out the four oldest. Of the kLogCapacity - 3 letters a,
    // kLogCapacity - 7 remain, followed by the seven appended characters, and true reports the
    // loss.
    EXPECT_TRUE(AppendToLog(log, L"efgh"));
    EXPECT_EQ(log.size(), kLogCapacity);
    EXPECT_EQ(log.substr(log.size() - 7), L"bcdefgh");
    EXPECT_EQ(log.substr(0, 3), L"aaa");
    EXPECT_EQ(std::count(log.begin(), log.end(), L'a'), static_cast<long>(kLogCapacity - 7));

    // A child's zero byte cannot cut the log short.
    std::wstring shortLog(L"x\n");
    // The explicit length 5 carries both zeros into the string. Each becomes U+FFFD, so the text
    // keeps its length and the character after a zero survives.
    EXPECT_FALSE(AppendToLog(shortLog, std::wstring(L"a\0b\0\n", 5)));
    EXPECT_EQ(shortLog, L"x\na\uFFFDb\uFFFD\n");
}

// Where the edit control does not break lines at LF, the view gets CR LF; the log keeps LF.
TEST(UiTextRules, LogViewLineEnds) {
    // Positions used below: the first LF is at 3, two starts at 4, the CR is at 7 and its LF at 8,
    // and a lone LF follows at 9. An LF that already has its CR is not given a second one.
    const std::wstring log = L"one\ntwo\r\n\nthree";
    const struct {
        // The view is extended from this position on, so the conversion has to look one character
        // back: at 8 the text begins with an LF whose CR lies before the part being asked for.
        std::size_t from;
        bool crLf;
        const wchar_t* shown;
    } cases[] = {
        {0, false, L"one\ntwo\r\n\nthree"},
        {4, false, L"two\r\n\nthree"},
        {0, true, L"one\r\ntwo\r\n\r\nthree"},
        {3, true, L"\r\ntwo\r\n\r\nthree"},
        {8, true, L"\n\r\nthree"},  // the CR before it is already in the view
        {log.size(), true, L""},
    };
    for (const auto& c : cases) EXPECT_EQ(LogViewText(log, c.from, c.crLf), c.shown) << c.from << c.crLf;
    // At position 0 there is no earlier character to look at, and the LF counts as a lone one.
    EXPECT_EQ(LogViewText(L"\n", 0, true), L"\r\n");

    // The style read back decides, except under Wine, whose control breaks at LF by itself.
    EXPECT_FALSE(LogViewNeedsCrLf(kEditAllowEolAll, false));
    // Further style bits do not disturb the answer; what counts is that the bits of
    // kEditAllowEolAll are present.
    EXPECT_FALSE(LogViewNeedsCrLf(kEditAllowEolAll | 0x100, false));
    EXPECT_TRUE(LogViewNeedsCrLf(0, false));
    // kEditAllowEolLf by itself is not enough, so the view still gets CR LF.
    EXPECT_TRUE(LogViewNeedsCrLf(kEditAllowEolLf, false));
    EXPECT_FALSE(LogViewNeedsCrLf(0, true));
}

TEST(PageLayoutRules, TheFourSectionCombinations) {
    const struct {
        // The heights are sums: 408 for the fixed part, 146 more for the options and 204 more for
        // the log, so both together give 408 + 146 + 204 = 758. The log caption starts 6 below
        // whatever precedes it: 408 + 6 = 414, or 554 + 6 = 560.
        bool options, log;
        int contentHeight, logCaptionY;
    } cases[] = {{false, false, 408, 414}, {true, false, 554, 560}, {false, true, 612, 414}, {true, true, 758, 560}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.options) + std::to_string(c.log));
        PageInputs in;
        // An uneven width makes a wrong margin or a rounding visible. The log edit leaves 36 on
        // both sides, and the copy button ends at the same right margin: 623 - 156 + 120 = 623 -
        // 36.
        in.width = 623;
        in.optionsExpanded = c.options;
        in.logExpanded = c.log;
        const PageLayout p = ComputePageLayout(in);
        EXPECT_EQ(PageContentHeight(c.options, c.log), c.contentHeight);
        EXPECT_EQ(p.logCaption, (DipRect{36, c.logCaptionY, 623 - 220, 28}));
        EXPECT_EQ(p.copyLogButton, (DipRect{623 - 156, c.logCaptionY - 2, 120, 30}));
        EXPECT_EQ(p.logEdit, (DipRect{36, c.logCaptionY + 36, 623 - 72, 148}));
    }
}

TEST(PageLayoutRules, PlacesEveryControlAtItsTableRow) {
    PageInputs in;
    // With 640 the margins can be read from the rows: the title leaves 24 on each side, the status
    // 28 and the directory fields 36. The primary button is centred, (640 - 300) / 2 = 170.
    in.width = 640;
    const PageLayout p = ComputePageLayout(in);
    EXPECT_EQ(p.title, (DipRect{24, 116, 592, 40}));
    EXPECT_EQ(p.subtitle, (DipRect{24, 158, 592, 27}));
    EXPECT_EQ(p.status, (DipRect{28, 198, 584, 40}));
    EXPECT_EQ(p.locationCaption, (DipRect{94, 248, 504, 22}));
    EXPECT_EQ(p.locationPath, (DipRect{94, 272, 504, 22}));
    // The button ends where the caption and path end, 526 + 72 = 94 + 504 = 598, so a change to
    // one right edge concerns the other.
    EXPECT_EQ(p.changeButton, (DipRect{526, 254, 72, 36}));
    EXPECT_EQ(p.primaryButton, (DipRect{170, 316, 300, 42}));
    EXPECT_EQ(p.optionsToggle, (DipRect{188, 372, 118, 32}));
    EXPECT_EQ(p.logToggle, (DipRect{324, 372, 146, 32}));
    EXPECT_EQ(p.directoryLabel, (DipRect{36, 414, 568, 24}));
    EXPECT_EQ(p.directoryEdit, (DipRect{36, 444, 568, 34}));
    EXPECT_EQ(p.browseButton, (DipRect{526, 444, 78, 34}));
    EXPECT_EQ(p.directoryHint, (DipRect{36, 488, 568, 54}));
    // An editable location narrows the path from 504 to 434 and the directory edit from 568 to
    // 480. The edit then ends at 36 + 480 = 516, 10 before the browse button at 526.
    in.locationEditable = true;
    const PageLayout editable = ComputePageLayout(in);
    EXPECT_EQ(editable.locationPath.w, 640 - 206);
    EXPECT_EQ(editable.directoryEdit.w, 640 - 160);
    in.locationEditable = false;
    // A successful gateway installation narrows the location texts in the same way but leaves the
    // directory edit at its full 568.
    in.gatewayInstallSucceeded = true;
    EXPECT_EQ(ComputePageLayout(in).locationCaption.w, 640 - 206);
    EXPECT_EQ(ComputePageLayout(in).directoryEdit.w, 640 - 72);
    // A narrow window keeps every width at least 1 and the primary button at W - 72.
    in.width = 60;
    const PageLayout narrow = ComputePageLayout(in);
    // The x comes from the unclamped width: 60 - 72 = -12 gives (60 + 12) / 2 = 36, and the width
    // is raised to 1 afterwards. Clamping first would move the button to 29.
    EXPECT_EQ(narrow.primaryButton, (DipRect{(60 - -12) / 2, 316, 1, 42}));
    EXPECT_EQ(narrow.logEdit.w, 1);
}

TEST(FormLayoutRules, ColumnBoundaryAt760) {
    FormInputs in;
    // The narrowest width with two columns. Two margins and a gap of 28 each leave (760 - 84) / 2
    // = 338 per column, and the right one starts at 28 + 338 + 28 = 394.
    in.width = 760;
    const FormLayout two = ComputeFormLayout(in);
    EXPECT_TRUE(two.twoColumns);
    EXPECT_EQ(two.columnWidth, 338);
    EXPECT_EQ(two.rightColumn, 394);
    EXPECT_EQ(two.adminHeader, (DipRect{394, 184, 338, 26}));
    EXPECT_EQ(two.adminUserEdit, (DipRect{394, 248, 338, 34}));
    // One unit less stacks the columns: the width becomes 759 - 56 = 703, and the administrator
    // block moves from beside the fields, at 184, to below them, at 570.
    in.width = 759;
    const FormLayout one = ComputeFormLayout(in);
    EXPECT_FALSE(one.twoColumns);
    EXPECT_EQ(one.columnWidth, 703);
    EXPECT_EQ(one.adminHeader, (DipRect{28, 570, 703, 26}));
    // Field rows are 68 apart, 452 and then 520. The label at 358 stands 26 above its own field,
    // which by the same step lies at 384.
    EXPECT_EQ(one.fields[3], (DipRect{28, 452, 703, 260}));
    EXPECT_EQ(one.fields[4], (DipRect{28, 520, 703, 260}));
    EXPECT_EQ(one.fieldLabels[2], (DipRect{28, 358, 703, 23}));
}

TEST(FormLayoutRules, AdministratorAdvancedWarningsAndLog) {
    const struct {
        int width;
        bool admin, advanced, warnings, log;
        // k is the row of the remote desktop check box. The part below the columns starts at k +
        // 126, but in two columns not above 562, where the left column ends; that is why 456 and
        // 556 both lose to 562, while one column gives 716 + 126 = 842.
        int k, logToggleY, logTop, contentHeight;
    } cases[] = {
        // Two columns, A = 184: K = A + 146 = 330, M = max(456, 562) = 562.
        {960, false, false, false, false, 330, 566, 610, 622},
        // K = A + 246 = 430, M = max(556, 562) = 562; advanced adds 80, warnings 72.
        {960, true, true, true, true, 430, 562 + 80 + 72 + 4, 562 + 80 + 72 + 48, 562 + 80 + 72 + 48 + 204},
        // One column, A = 570: K = 716, M = 842; advanced adds 156.
        {700, false, true, false, false, 716, 842 + 156 + 4, 842 + 156 + 48, 842 + 156 + 48 + 12},
        {700, true, false, false, true, 816, 942 + 4, 942 + 48, 942 + 48 + 204},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        // The members are filled by position, and four of them are bool, so a changed order in
        // FormInputs would still compile and quietly test other combinations.
        FormInputs in{c.width, c.admin, c.advanced, c.warnings, c.log};
        const FormLayout f = ComputeFormLayout(in);
        EXPECT_EQ(f.remoteDesktopCheck.y, c.k);
        EXPECT_EQ(f.fileAccessCheck.y, c.k + 38);
        EXPECT_EQ(f.advancedToggle, (DipRect{f.rightColumn, c.k + 82, 140, 32}));
        // The toggle stands 4 below the last open section and logTop 48 below it. The content ends
        // 12 after logTop with the log closed and 204 after it with the log open.
        EXPECT_EQ(f.logToggle, (DipRect{28, c.logToggleY, 146, 32}));
        EXPECT_EQ(f.logTop, c.logTop);
        EXPECT_EQ(f.contentHeight, c.contentHeight);
        // The administrator's own fields take 100 more than the note shown in their place, which
        // is the difference between k = 330 and k = 430.
        if (c.admin) {
            EXPECT_EQ(f.confirmPasswordEdit, (DipRect{f.rightColumn, f.adminTop + 200, f.columnWidth, 34}));
        } else {
            EXPECT_EQ(f.adminNote, (DipRect{f.rightColumn, f.adminTop + 112, f.columnWidth, 24}));
        }
        if (c.log) {
            EXPECT_EQ(f.logEdit, (DipRect{28, c.logTop + 36, c.width - 56, 148}));
        }
    }
    // In one column the advanced fields stand under each other, 76 apart, which is why the section
    // adds 156 here and 80 in two columns. The width is 700 - 56 = 644.
    FormInputs advancedOneColumn{700, false, true, false, false};
    const FormLayout f = ComputeFormLayout(advancedOneColumn);
    EXPECT_EQ(f.serverKeyEdit, (DipRect{28, 842 + 26, 644, 34}));
    EXPECT_EQ(f.uplinkDnsLabel, (DipRect{28, 842 + 76, 644, 23}));
}

TEST(FooterAndScrollRules, FooterButtonsScrollClampAndWheel) {
    EXPECT_EQ(FooterHeightDip(true), 88);
    EXPECT_EQ(FooterHeightDip(false), 72);
    // The footer top of 652 is the large window's 740 less 88. The button ends 128 from the right
    // edge, which leaves 16 before the cancel button that starts 112 from that edge.
    EXPECT_EQ(FooterPrimaryButton(960, 652, 96), (PixelRect{960 - 128 - 220, 688, 220, 42}));
    // A narrow window shrinks the button instead of moving it over the left margin: 300 - 128 - 28
    // = 144.
    EXPECT_EQ(FooterPrimaryButton(300, 100, 96), (PixelRect{300 - 128 - 144, 136, 144, 42}));
    EXPECT_EQ(FooterCancelButton(640, 408, 96, false), (PixelRect{528, 428, 84, 32}));
    // The same form footer at 144 DPI, everything times 1.5: 112 becomes 168, 84 by 32 becomes 126
    // by 48, and the drop of 40 becomes 60.
    EXPECT_EQ(FooterCancelButton(1440, 978, 144, true), (PixelRect{1440 - 168, 978 + 60, 126, 48}));

    // The largest offset is content minus page, 758 - 408 = 350. Content shorter than the page
    // gives 0, not the negative difference.
    const struct {
        int offset, content, page, expected;
    } clamps[] = {{5000, 758, 408, 350}, {-40, 758, 408, 0}, {100, 300, 408, 0}, {120, 758, 408, 120}};
    for (const auto& c : clamps) EXPECT_EQ(ClampScrollOffset(c.offset, c.content, c.page), c.expected);

    EXPECT_EQ(WheelScrollOffset(200, -120, 144), 326);  // one notch down at 144 DPI: 126 pixels
    // A notch is 84 pixels at 96 DPI, and a positive delta scrolls up. Half a notch, as in the
    // next line, moves 42, so finer wheels are not rounded away.
    EXPECT_EQ(WheelScrollOffset(200, 120, 96), 116);
    EXPECT_EQ(WheelScrollOffset(0, -60, 96), 42);

    SCROLLINFO info{};
    info.nPos = 100;
    info.nPage = 400;
    info.nMax = 1136;
    info.nTrackPos = 333;
    // A line is 28 pixels at 96 DPI and 42 at 144, so 100 - 42 = 58.
    EXPECT_EQ(ScrollBarOffset(SB_LINEUP, info, 144), 58);
    EXPECT_EQ(ScrollBarOffset(SB_LINEDOWN, info, 96), 128);
    // The result may leave the valid range, here 100 - 400 = -300, because ScrollBarOffset does
    // not limit it. A caller has to pass it through a step such as ClampScrollOffset before using
    // it.
    EXPECT_EQ(ScrollBarOffset(SB_PAGEUP, info, 96), -300);
    EXPECT_EQ(ScrollBarOffset(SB_PAGEDOWN, info, 96), 500);
    // While the thumb is dragged the position is taken from nTrackPos, since nPos still holds the
    // old value of 100.
    EXPECT_EQ(ScrollBarOffset(SB_THUMBTRACK, info, 96), 333);
    EXPECT_EQ(ScrollBarOffset(SB_THUMBPOSITION, info, 96), 333);
    EXPECT_EQ(ScrollBarOffset(SB_TOP, info, 96), 0);
    EXPECT_EQ(ScrollBarOffset(SB_BOTTOM, info, 96), 1136);
    // No movement is reported as nullopt; a 0 here would mean a jump to the top.
    EXPECT_EQ(ScrollBarOffset(SB_ENDSCROLL, info, 96), std::nullopt);
}

TEST(PlacementRules, CentredClampedAndShrunkToTheWorkArea) {
    const RECT work{0, 0, 1280, 1000};
    // A null position asks for centring. The height leaves an odd rest, 1000 - 519 = 481, and the
    // top is rounded down to 240.
    EXPECT_EQ(ComputeWindowPlacement(SIZE{656, 519}, work, nullptr).left, (1280 - 656) / 2);
    EXPECT_EQ(ComputeWindowPlacement(SIZE{656, 519}, work, nullptr).top, (1000 - 519) / 2);
    const RECT small{100, 50, 600, 450};
    const RECT shrunk = ComputeWindowPlacement(SIZE{976, 779}, small, nullptr);
    // The work area is 500 by 400 and too small for the window, which keeps 12 free on each side:
    // 500 - 24 = 476 and 400 - 24 = 376, starting at 100 + 12 and 50 + 12.
    EXPECT_EQ(shrunk.right - shrunk.left, 476);
    EXPECT_EQ(shrunk.bottom - shrunk.top, 376);
    EXPECT_EQ(shrunk.left, 112);
    EXPECT_EQ(shrunk.top, 62);
    const POINT offScreen{1200, -30};
    // A given position is kept as far as the window still fits: 1200 is pulled back to 1280 - 656
    // = 624 and -30 is raised to 0.
    const RECT kept = ComputeWindowPlacement(SIZE{656, 519}, work, &offScreen);
    EXPECT_EQ(kept.left, 1280 - 656);
    EXPECT_EQ(kept.top, 0);
}

TEST(PaintingRules, BusySegmentSweepsBackAndForth) {
    // At 144 DPI: a 240-pixel track and a 60-pixel segment, 40 steps out and 40 back.
    EXPECT_EQ(BusySegmentOffset(0, 240, 144), 0);
    // The travel is 240 - 60 = 180 pixels over 40 steps. MulDiv rounds 4.5 to 5, where plain
    // integer division would give 4.
    EXPECT_EQ(BusySegmentOffset(1, 240, 144), ::MulDiv(1, 180, 40));
    EXPECT_EQ(BusySegmentOffset(40, 240, 144), 180);
    // Step 79 is one before the full cycle of 80, so it mirrors step 1 on the way back; step 80
    // starts over.
    EXPECT_EQ(BusySegmentOffset(79, 240, 144), ::MulDiv(1, 180, 40));
    EXPECT_EQ(BusySegmentOffset(80, 240, 144), 0);
    // At 96 DPI the segment is 40 pixels, the travel 160 - 40 = 120, and half of the way out is
    // 60.
    EXPECT_EQ(BusySegmentOffset(20, 160, 96), 60);
}

TEST(PaintingRules, ButtonColoursPerKindAndState) {
    const COLORREF white = RGB(255, 255, 255);
    ButtonState primary{ButtonKind::Primary, white};
    EXPECT_EQ(*ComputeButtonLook(primary).fill, RGB(37, 99, 235));
    // The flags pile up from here on, which pins their rank: pressed wins over hovered, and
    // disabled wins over both.
    primary.hovered = true;
    EXPECT_EQ(*ComputeButtonLook(primary).fill, RGB(30, 86, 218));
    primary.pressed = true;
    EXPECT_EQ(*ComputeButtonLook(primary).fill, RGB(29, 78, 216));
    primary.disabled = true;
    EXPECT_EQ(*ComputeButtonLook(primary).fill, RGB(127, 158, 226));
    EXPECT_EQ(ComputeButtonLook(primary).text, white);

    ButtonState link{ButtonKind::Link, white};
    // A link at rest has no fill at all, so the optional must be checked before it is read.
    // Hovering gives it a fill and a border of the same colour.
    EXPECT_FALSE(ComputeButtonLook(link).fill.has_value());
    EXPECT_EQ(ComputeButtonLook(link).text, RGB(37, 99, 235));
    link.hovered = true;
    EXPECT_EQ(*ComputeButtonLook(link).fill, RGB(237, 242, 250));
    EXPECT_EQ(*ComputeButtonLook(link).border, RGB(237, 242, 250));
    link.disabled = true;
    EXPECT_EQ(ComputeButtonLook(link).text, RGB(138, 150, 168));

    ButtonState plain{ButtonKind::Plain, RGB(247, 249, 252)};
    // The plain button at rest is filled with the very colour passed in its state; pressing it
    // replaces that colour.
    EXPECT_EQ(*ComputeButtonLook(plain).fill, RGB(247, 249, 252));
    EXPECT_EQ(*ComputeButtonLook(plain).border, RGB(202, 211, 224));
    EXPECT_EQ(ComputeButtonLook(plain).text, RGB(30, 41, 59));
    plain.pressed = true;
    EXPECT_EQ(*ComputeButtonLook(plain).fill, RGB(225, 233, 244));
}

// A high-contrast theme's colours, as a black theme has them: nothing of the window's own palette.
COLORREF BlackTheme(int index) {
    switch (index) {
        case COLOR_WINDOW: return RGB(0, 0, 0);
        case COLOR_WINDOWTEXT: return RGB(255, 255, 255);
        case COLOR_HIGHLIGHT: return RGB(26, 235, 255);
        case COLOR_HIGHLIGHTTEXT: return RGB(0, 0, 0);
        // Button face and button text are one step away from window and window text, so taking one
        // system colour for the other shows up as a difference.
        case COLOR_BTNFACE: return RGB(1, 1, 1);
        case COLOR_BTNTEXT: return RGB(254, 254, 254);
        case COLOR_GRAYTEXT: return RGB(63, 242, 63);
        default: return RGB(255, 0, 255);  // a colour the palette must not use
    }
}

TEST(PaintingRules, HighContrastButtonsUseOnlyTheSystemColours) {
    // The palette takes its colours through the function passed in, so the test does not depend on
    // the theme of the machine it runs on.
    const Palette system = SystemPalette(BlackTheme);
    const COLORREF window = RGB(0, 0, 0);
    ButtonState primary{ButtonKind::Primary, window};
    EXPECT_EQ(*ComputeButtonLook(primary, system).fill, RGB(26, 235, 255));
    EXPECT_EQ(ComputeButtonLook(primary, system).text, RGB(0, 0, 0));
    primary.disabled = true;
    // The disabled state shows as the theme's grey text colour used as the fill.
    EXPECT_EQ(*ComputeButtonLook(primary, system).fill, RGB(63, 242, 63));

    ButtonState link{ButtonKind::Link, window};
    EXPECT_EQ(ComputeButtonLook(link, system).text, RGB(26, 235, 255));
    // At rest the link's text has the highlight colour. Hovering turns that colour into the fill,
    // so the text has to change with it or it would vanish.
    link.hovered = true;
    EXPECT_EQ(*ComputeButtonLook(link, system).fill, RGB(26, 235, 255));
    EXPECT_EQ(ComputeButtonLook(link, system).text, RGB(0, 0, 0)) << "text on the highlight is the highlight text";

    ButtonState plain{ButtonKind::Plain, RGB(1, 1, 1)};
    // The border is expected in the window text colour, 255, not in the button text colour, 254.
    EXPECT_EQ(*ComputeButtonLook(plain, system).border, RGB(255, 255, 255));
    plain.disabled = true;
    EXPECT_EQ(ComputeButtonLook(plain, system).text, RGB(63, 242, 63));

    // Every colour of the palette is one of the seven the theme defines.
    const auto* colours = reinterpret_cast<const COLORREF*>(&system);
    for (std::size_t i = 0; i < sizeof(Palette) / sizeof(COLORREF); ++i) EXPECT_NE(colours[i], RGB(255, 0, 255)) << i;
}

}  // namespace
}  // namespace kavoru
