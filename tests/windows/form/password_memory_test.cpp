// After the form was read, accepted or refused, no copy of the typed administrator password is
// left in the installer's own buffers. The test searches the process's whole readable memory
// for the password's UTF-16 and UTF-8 bytes (whole, and its second half, which outlives the
// release of an unwiped buffer) and compares with a search made just after typing.
//
// Where copies stay, and why they cannot be avoided here:
// - inside the two edit controls: the system keeps the typed text in the control's own buffer
//   (and may keep more of it, such as an undo copy) until the control's text is replaced. The
//   window empties both fields when the install script starts and when it is destroyed. These
//   are the copies the search finds right after typing, and they are excluded by address until
//   the fields are emptied; after that, none is left (under Wine's edit control).
// - after a successful read, inside the pending request text, which the install worker wipes.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <set>

#include "form/form_window.h"
#include "form/memory_search.h"
#include "form/sample_gateway.h"
#include "support/test_support.h"

namespace kavoru {
namespace {

using test::MaskedSecret;

std::set<std::uintptr_t> WhereThePasswordIs(const MaskedSecret& secret) {
    std::set<std::uintptr_t> hits;
    for (const auto* pattern :
         {&secret.maskedUtf16(), &secret.maskedUtf8(), &secret.maskedUtf16Tail(), &secret.maskedUtf8Tail()}) {
        for (const std::uintptr_t hit : test::FindInProcessMemory(*pattern)) hits.insert(hit);
    }
    return hits;
}

// Sets the fields the way typing does, with the only plain copy wiped at once.
void TypePassword(const ConfigFormControls& form, const MaskedSecret& secret, bool confirmationLonger) {
    std::wstring plain;
    secret.RevealInto(plain);
    ::SetWindowTextW(form.adminPasswordEdit, plain.c_str());
    if (confirmationLonger) plain.push_back(L'x');
    ::SetWindowTextW(form.confirmPasswordEdit, plain.c_str());
    ::SecureZeroMemory(plain.data(), plain.size() * sizeof(wchar_t));
}

TEST(ConfigFormPassword, NoCopyIsLeftAfterReadingTheForm) {
    const ConfigSnapshot& snapshot = test::SharedSampleAnswers().newWithoutPreset;
    ASSERT_TRUE(NeedsAdministrator(snapshot));

    struct {
        const char* name;
        const wchar_t* adminName;
        bool confirmationLonger;
        bool longRequest;
        std::string failure;
    } cases[] = {
        {"accepted", L"运维", false, false, ""},
        {"confirmation differs", L"运维", true, false, "两次输入的密码不一致。"},
        {"refused by the request rules", L"", false, false, "Administrator name and password are required"},
        {"request too long after it was built", L"运维", false, true, "配置内容过长，请缩短输入。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Long enough to live on the heap in every string type involved.
        const MaskedSecret secret = MaskedSecret::MakeRandomPassword(24);
        test::FormWindow window;
        const ConfigFormControls& form = FormControls();
        PopulateForm(snapshot);
        ::SetWindowTextW(form.adminUserEdit, c.adminName);
        if (c.longRequest) {
            ::SetWindowTextW(form.gatewayNameEdit, std::wstring(4096, L'网').c_str());
            ::SetWindowTextW(form.serverKeyEdit, std::wstring(4096, L'k').c_str());
        }
        TypePassword(form, secret, c.confirmationLonger);

        const std::set<std::uintptr_t> typed = WhereThePasswordIs(secret);
        // The search must see the fields' own copies, or it proves nothing.
        ASSERT_FALSE(typed.empty()) << "the search did not find the typed password at all";

        std::string pending = "the previous request";
        pending.reserve(64);
        EXPECT_EQ(test::FailureOf([&] { ReadConfigForm(snapshot, pending); }), c.failure);

        const auto pendingBegin = reinterpret_cast<std::uintptr_t>(pending.data());
        const auto pendingEnd = pendingBegin + pending.capacity();
        const std::set<std::uintptr_t> after = WhereThePasswordIs(secret);
        size_t inPending = 0;
        for (const std::uintptr_t hit : after) {
            if (c.failure.empty() && hit >= pendingBegin && hit < pendingEnd) {
                ++inPending;
                continue;
            }
            EXPECT_TRUE(typed.count(hit) == 1) << "a copy of the password at 0x" << std::hex << hit;
        }
        // Accepted: the request holds it (in UTF-8, whole and its tail); the search finds heap
        // copies like that one.
        EXPECT_EQ(inPending, c.failure.empty() ? 2u : 0u);
        std::cout << "[ " << c.name << " ] password found at " << typed.size() << " place(s) after typing, "
                  << after.size() << " after reading";

        // Emptying the fields, as the window does when the script starts, leaves nothing behind
        // in them either (under Wine; another edit control implementation may keep more).
        ClearPasswordFields();
        const std::set<std::uintptr_t> cleared = WhereThePasswordIs(secret);
        std::cout << ", " << cleared.size() << " after the fields were emptied\n";
        for (const std::uintptr_t hit : cleared) {
            EXPECT_TRUE(c.failure.empty() && hit >= pendingBegin && hit < pendingEnd)
                << "a copy of the password after emptying the fields at 0x" << std::hex << hit;
        }
        if (c.failure.empty()) ::SecureZeroMemory(pending.data(), pending.size());
    }
}

TEST(ConfigFormPassword, AReplacedRequestLeavesNoCopyOfItsPassword) {
    const ConfigSnapshot& snapshot = test::SharedSampleAnswers().newWithoutPreset;
    const MaskedSecret first = MaskedSecret::MakeRandomPassword(24);
    const MaskedSecret second = MaskedSecret::MakeRandomPassword(24);
    test::FormWindow window;
    const ConfigFormControls& form = FormControls();
    PopulateForm(snapshot);
    ::SetWindowTextW(form.adminUserEdit, L"运维");

    std::string pending;
    TypePassword(form, first, false);
    ReadConfigForm(snapshot, pending);
    ASSERT_FALSE(WhereThePasswordIs(first).empty()) << "the first request should hold the first password";

    // The user goes back (the gateway refused the request, say) and sets another password.
    ClearPasswordFields();
    TypePassword(form, second, false);
    ReadConfigForm(snapshot, pending);
    EXPECT_EQ(WhereThePasswordIs(first).size(), 0u) << "the replaced request was not wiped";
    ::SecureZeroMemory(pending.data(), pending.size());
}

}  // namespace
}  // namespace kavoru
