// The footer's note in the real window: "验证版 · 未签名" unless the check of the installer's own
// signature (the seam) names a signer, then "已签名 · <signer>", repainted when the answer comes
// and cut with "…" before it reaches the version or the cancel button. Each state is pictured at
// the system DPI: build/screenshots/footer-<state>-<dpi>.png.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "core/window_messages.h"
#include "core/window_posting.h"
#include "support/test_support.h"
#include "support/window_picture.h"
#include "ui/installer_texts.h"
#include "ui/installer_ui_state.h"
#include "ui/layout_rules.h"
#include "ui/window_seams.h"
#include "window_test_support.h"

namespace kavoru {
namespace {

using test::InstallerWindowTest;

// InkColumns treats a pixel of another colour as ink, so this has to be the exact fill painted
// behind the note; one shade off and the empty footer would count as text.
constexpr COLORREF kFooterColour = RGB(247, 249, 252);
constexpr wchar_t kLongSigner[] =
    L"Kavoru Industrial Automation Systems International Holding Limited, Code Signing and Release Engineering "
    L"Department, Shanghai Pudong New Area Branch Office";

// Set once the check's thread has posted its answer.
HANDLE AnswerPosted() {
    // Manual-reset and unset at first. It stays set until OpenAndTakeTheAnswer clears it, so an
    // answer posted before the wait begins still ends that wait.
    static HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

BOOL PostAndTellTheAnswer(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const BOOL posted = ::PostMessageW(window, message, wParam, lParam);
    // Set after the post, so that whoever the event wakes finds the message in the queue already.
    // A refused post leaves it unset.
    if (posted && message == WM_APP_SIGNATURE_CHECKED) ::SetEvent(AnswerPosted());
    return posted;
}

// Opens the window with `open` and dispatches the check's answer, which its thread posts.
template <typename Open>
void OpenAndTakeTheAnswer(Open&& open) {
    ::ResetEvent(AnswerPosted());
    // In place before open(), as the check may answer while the window is still opening. The event
    // was cleared first because the tests' loops share it, and the previous case's signal would
    // end this wait at once.
    ReplaceWindowPostFunction(&PostAndTellTheAnswer);
    open();
    // The time-out only guards against a lost answer.
    EXPECT_EQ(::WaitForSingleObject(AnswerPosted(), 60000), WAIT_OBJECT_0) << "no WM_APP_SIGNATURE_CHECKED";
    ReplaceWindowPostFunction(nullptr);
    InstallerWindowTest::Pump();
}

std::wstring PictureFile(const std::string& state) {
    const std::wstring folder = test::OutDirectory() + L"\\..\\screenshots";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    // Copying char by char into a wide string is right for ASCII, which the state names are.
    return folder + L"\\footer-" + std::wstring(state.begin(), state.end()) + L"-" +
           std::to_wstring(Controls().dpi) + L".png";
}

test::WindowPicture PictureFooter(const std::string& state) {
    ::SetFocus(Controls().primaryButton);  // no blinking caret in the pictures
    ::RedrawWindow(Controls().mainWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    const test::WindowPicture picture = test::PictureOfClientArea(Controls().mainWindow);
    EXPECT_TRUE(test::WritePng(picture, PictureFile(state)));
    return picture;
}

// The leftmost and rightmost columns in [left, right) x [top, bottom) that show anything but the
// footer's colour; {-1, -1} when none does.
std::pair<int, int> InkColumns(const test::WindowPicture& picture, int left, int right, int top, int bottom) {
    std::pair<int, int> ink{-1, -1};
    for (int x = left; x < right; ++x) {
        for (int y = top; y < bottom; ++y) {
            if (picture.At(x, y) != kFooterColour) {
                // The first inked column is kept while the last is overwritten: ink at columns 30,
                // 31 and 40 gives {30, 40}.
                if (ink.first < 0) ink.first = x;
                ink.second = x;
                break;
            }
        }
    }
    return ink;
}

int TextWidth(HFONT font, const std::wstring& text) {
    HDC dc = ::GetDC(Controls().mainWindow);
    const HGDIOBJ previous = ::SelectObject(dc, font);
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    ::SelectObject(dc, previous);
    ::ReleaseDC(Controls().mainWindow, dc);
    return size.cx;
}

struct FooterCase {
    const char* state;
    std::optional<std::wstring> signer;
    // The uncut note. Its measured width also decides whether a test expects the whole text or a
    // cut one.
    std::wstring expectedNote;
};

const FooterCase kCases[] = {
    {"unsigned", std::nullopt, L"验证版 · 未签名"},
    {"signed", L"Kavoru Automation Ltd", L"已签名 · Kavoru Automation Ltd"},
    {"signed-long", kLongSigner, std::wstring(L"已签名 · ") + kLongSigner},
};

TEST_F(InstallerWindowTest, FooterNoteAtSystemDpiOnThePageNamesTheVerifiedSignerWithinItsRoom) {
    for (const FooterCase& footer : kCases) {
        SCOPED_TRACE(footer.state);
        // Set before the window opens, because the check asks on its own thread. The captured case
        // lies in the static kCases, so the reference stays valid there.
        Seams().verifiedSigner = [&] { return footer.signer; };
        OpenAndTakeTheAnswer([this] { OpenWindow(); });
        EXPECT_EQ(UiState().verifiedSigner, footer.signer);
        EXPECT_EQ(BuildNoteText(UiState().verifiedSigner), footer.expectedNote);
        const test::WindowPicture picture = PictureFooter(std::string("page-") + footer.state);

        RECT client{};
        ::GetClientRect(Controls().mainWindow, &client);
        const int top = client.bottom - Scale(72);
        const PixelRect cancel = FooterCancelButton(client.right, top, Controls().dpi, false);
        const int room = cancel.x - Scale(16);
        // Starts 40 DIP down, below the version's line, and stops at the cancel button's left edge
        // so that its border is not taken for text.
        const std::pair<int, int> ink = InkColumns(picture, Scale(28), cancel.x, top + Scale(40), client.bottom);
        EXPECT_NEAR(ink.first, Scale(28), Scale(3)) << "the note starts below the version";
        const int width = TextWidth(Controls().smallFont, footer.expectedNote);
        // With a room of 484 pixels at 96 DPI, a note 300 wide should end near 28 + 300 = 328; one
        // 500 wide would reach 528 and has to be cut.
        if (Scale(28) + width <= room) {
            EXPECT_NEAR(ink.second, Scale(28) + width, Scale(3)) << "the whole note shows";
        } else {
            EXPECT_LT(ink.second, room) << "the note stays clear of the cancel button";
            EXPECT_GT(ink.second, room - Scale(24)) << "the cut note fills its room up to the ellipsis";
        }
        // A fresh fixture for the next case. The last pass ends with SetUp too, which pairs with
        // the TearDown that GoogleTest runs after the test body.
        TearDown();
        SetUp();
    }
}

TEST_F(InstallerWindowTest, FooterNoteAtSystemDpiUnderTheFormNamesTheVerifiedSignerWithinItsRoom) {
    for (const FooterCase& footer : kCases) {
        SCOPED_TRACE(footer.state);
        Seams().verifiedSigner = [&] { return footer.signer; };
        OpenAndTakeTheAnswer([this] { OpenElevatedWindowWithForm(); });
        ASSERT_TRUE(IsConfigFormShown());
        const test::WindowPicture picture = PictureFooter(std::string("form-") + footer.state);

        RECT client{};
        ::GetClientRect(Controls().mainWindow, &client);
        // The footer is 88 DIP high under the form, against 72 on the page, and here the note
        // shares the version's line, right-aligned.
        const int top = client.bottom - Scale(88);
        const int versionEnd = Scale(28) + TextWidth(Controls().smallFont, kVersionText);
        const std::pair<int, int> ink =
            InkColumns(picture, versionEnd + 1, client.right, top + Scale(8), top + Scale(30));
        ASSERT_GE(ink.first, 0) << "no note";
        EXPECT_NEAR(ink.second, client.right - Scale(28), Scale(3)) << "the note ends at the right margin";
        const int width = TextWidth(Controls().smallFont, footer.expectedNote);
        // The room runs from 24 DIP after the version to the 28 DIP margin: with a client of 960
        // and the version ending at 128, 960 - 28 - 128 - 24 = 780 pixels at 96 DPI.
        if (width <= client.right - Scale(28) - versionEnd - Scale(24)) {
            EXPECT_NEAR(ink.first, client.right - Scale(28) - width, Scale(3)) << "the whole note shows";
        } else {
            EXPECT_GE(ink.first, versionEnd + Scale(24)) << "the note stays clear of the version";
            // A cut drops whole characters, so the left edge may fall a little short of the full
            // room; 24 DIP of slack allows for that.
            EXPECT_LT(ink.first, versionEnd + Scale(48)) << "the cut note fills its room";
        }
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace kavoru
