// The transaction lock's private namespace: what each answer of the platform calls leads to (a
// seam, here and on Windows), and the real lock between holders on Windows, where private
// namespaces exist (Wine exports CreatePrivateNamespaceW as a stub that ends the process).
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "transaction/lock_namespace.h"
#include "transaction/transaction_lock.h"
#include "win/unique_handle.h"

namespace kavoru {
namespace {

constexpr char kBusy[] = "Another product installation or uninstallation is running";

TEST(LockNamespace, EachAnswerLeadsToItsStep) {
    using A = NamespaceAnswer;
    using S = NamespaceStep;
    struct Case {
        bool opening;
        A answer;
        int attemptsLeft;
        S step;
    };
    for (const Case& c : std::vector<Case>{
             {false, A::Succeeded, 5, S::Use},
             {false, A::AlreadyExists, 5, S::Open},
             {false, A::AlreadyExists, 0, S::Open},   // the last create still looks for a holder
             {false, A::NotFound, 5, S::Fail},
             {false, A::OtherError, 5, S::Fail},      // refused by the platform: its own error
             {true, A::Succeeded, 0, S::Use},
             {true, A::NotFound, 5, S::CreateAgain},  // the holder closed it between the two calls
             {true, A::NotFound, 0, S::Busy},         // holders keep coming and going
             {true, A::OtherError, 5, S::Busy},       // there, and not for us: another holder's
             {true, A::AlreadyExists, 5, S::Busy},
         }) {
        EXPECT_EQ(NextNamespaceStep(c.opening, c.answer, c.attemptsLeft), c.step)
            << (c.opening ? "open" : "create") << " answer " << static_cast<int>(c.answer) << " attempts left "
            << c.attemptsLeft;
    }
    EXPECT_EQ(NamespaceAnswerOf(nullptr, ERROR_PATH_NOT_FOUND), NamespaceAnswer::NotFound);
    EXPECT_EQ(NamespaceAnswerOf(nullptr, ERROR_FILE_NOT_FOUND), NamespaceAnswer::NotFound);
    EXPECT_EQ(NamespaceAnswerOf(nullptr, ERROR_ALREADY_EXISTS), NamespaceAnswer::AlreadyExists);
    EXPECT_EQ(NamespaceAnswerOf(nullptr, ERROR_ACCESS_DENIED), NamespaceAnswer::OtherError);
    EXPECT_EQ(NamespaceAnswerOf(reinterpret_cast<HANDLE>(8), ERROR_ALREADY_EXISTS), NamespaceAnswer::Succeeded);
}

// Scripted platform calls: each call takes the next answer (an error code, or 0 for a handle).
struct ScriptedCalls {
    std::vector<DWORD> creates, opens;
    size_t createCalls = 0, openCalls = 0;

    static HANDLE Answer(const std::vector<DWORD>& script, size_t& index) {
        const DWORD error = index < script.size() ? script[index] : script.back();
        ++index;
        ::SetLastError(error);
        return error == 0 ? reinterpret_cast<HANDLE>(0x40) : nullptr;
    }
    NamespaceCalls calls() {
        return {[this] { return Answer(creates, createCalls); }, [this] { return Answer(opens, openCalls); }};
    }
};

TEST(LockNamespace, ARaceWithAClosingHolderIsTriedAgainAndAHolderIsAlwaysBusy) {
    struct Case {
        const char* name;
        std::vector<DWORD> creates, opens;
        std::string failure;  // "" when a handle comes back
        size_t createCalls;
    };
    const std::vector<Case> cases{
        {"created", {0}, {}, "", 1},
        {"opened", {ERROR_ALREADY_EXISTS}, {0}, "", 1},
        {"closed between create and open, then created",
         {ERROR_ALREADY_EXISTS, ERROR_ALREADY_EXISTS, 0}, {ERROR_PATH_NOT_FOUND}, "", 3},
        {"closed between create and open, then opened", {ERROR_ALREADY_EXISTS}, {ERROR_PATH_NOT_FOUND, 0}, "", 2},
        {"always there, never to be opened", {ERROR_ALREADY_EXISTS}, {ERROR_PATH_NOT_FOUND}, kBusy,
         static_cast<size_t>(kNamespaceAttempts)},
        {"there and refused", {ERROR_ALREADY_EXISTS}, {ERROR_ACCESS_DENIED}, kBusy, 1},
        {"refused to create", {ERROR_ACCESS_DENIED}, {}, "Open transaction lock namespace (Windows error 5)", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedCalls script{c.creates, c.opens.empty() ? std::vector<DWORD>{ERROR_INVALID_FUNCTION} : c.opens};
        HANDLE result = nullptr;
        EXPECT_EQ(test::FailureOf([&] { result = HaveLockNamespace(script.calls()); }), c.failure);
        EXPECT_EQ(result != nullptr, c.failure.empty());
        EXPECT_EQ(script.createCalls, c.createCalls);
    }
}

// Windows only: the platform's own private namespaces.
#define SKIP_WITHOUT_NAMESPACES()                                                                              \
    if (!PrivateNamespacesAvailable())                                                                         \
    GTEST_SKIP() << "runs on Windows only: Wine has no private namespaces (CreatePrivateNamespaceW is a stub " \
                    "that ends the process)"

// A user's second attempt after a rejected change request takes the lock again in the same
// process: its first namespace must not stand in the way.
TEST(TransactionLockOnWindows, TakenReleasedAndTakenAgainInOneProcess) {
    SKIP_WITHOUT_NAMESPACES();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        TransactionLock lock;
        EXPECT_NO_THROW(lock = TransactionLock::Take());
        EXPECT_EQ(test::FailureOf([] { TransactionLock::Take(); }), kBusy);
    }
}

// One holder releasing over and over while another takes over and over: each take either has the
// lock or is told the lock's own busy message, never a namespace failure.
TEST(TransactionLockOnWindows, AHolderClosingWhileAnotherOpensMeansBusyOrTaken) {
    SKIP_WITHOUT_NAMESPACES();
    std::atomic<bool> done{false};
    std::vector<std::string> otherFailures;
    std::thread other([&] {
        for (int i = 0; i < 2000; ++i) {
            const std::string failure = test::FailureOf([] { TransactionLock::Take(); });
            if (!failure.empty() && failure != kBusy) otherFailures.push_back(failure);
        }
        done = true;
    });
    std::vector<std::string> ownFailures;
    while (!done) {
        const std::string failure = test::FailureOf([] { TransactionLock::Take(); });
        if (!failure.empty() && failure != kBusy) ownFailures.push_back(failure);
    }
    other.join();
    EXPECT_TRUE(otherFailures.empty()) << otherFailures.front();
    EXPECT_TRUE(ownFailures.empty()) << ownFailures.front();
    EXPECT_NO_THROW(TransactionLock::Take()) << "nothing is left held";
}

// The holder in another process: this program started again with only the test below, which
// takes the lock, says so with an event and holds it until told to let go.
constexpr wchar_t kChildVariable[] = L"KAVORU_LOCK_HOLDER_EVENT";

TEST(TransactionLockHolderProcess, HoldsTheLockForAnotherTest) {
    const std::string ready = test::TestEnvironment("KAVORU_LOCK_HOLDER_EVENT");
    if (ready.empty()) GTEST_SKIP() << "started only as the second holder of TwoHoldersInTwoProcesses";
    const std::wstring name(ready.begin(), ready.end());
    TransactionLock lock = TransactionLock::Take();
    win::UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, (name + L"-release").c_str()));
    win::UniqueHandle held(::CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
    ASSERT_TRUE(release.valid() && held.valid());
    ::WaitForSingleObject(release.get(), INFINITE);
}

TEST(TransactionLockOnWindows, TwoHoldersInTwoProcesses) {
    SKIP_WITHOUT_NAMESPACES();
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring ready = L"KavoruLockHolder-" + std::to_wstring(::GetCurrentProcessId());
    ASSERT_TRUE(::SetEnvironmentVariableW(kChildVariable, ready.c_str()));
    std::wstring line = L"\"" + std::wstring(self) + L"\" --gtest_filter=TransactionLockHolderProcess.*";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    const BOOL created = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                          nullptr, &startup, &started);
    ::SetEnvironmentVariableW(kChildVariable, nullptr);
    ASSERT_TRUE(created);
    win::UniqueHandle child(started.hProcess);
    ::CloseHandle(started.hThread);
    win::UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, (ready + L"-release").c_str()));
    // Held once its event exists; a holder that failed has ended instead.
    bool holding = false;
    while (!holding && ::WaitForSingleObject(child.get(), 20) == WAIT_TIMEOUT) {
        holding = win::UniqueHandle(::OpenEventW(SYNCHRONIZE, FALSE, ready.c_str())).valid();
    }
    ASSERT_TRUE(holding) << "the second process did not take the lock";
    EXPECT_EQ(test::FailureOf([] { TransactionLock::Take(); }), kBusy);
    ::SetEvent(release.get());
    ::WaitForSingleObject(child.get(), INFINITE);
    DWORD code = 1;
    ::GetExitCodeProcess(child.get(), &code);
    EXPECT_EQ(code, 0u);
    EXPECT_NO_THROW(TransactionLock::Take()) << "free once the other process let go";
}

}  // namespace
}  // namespace kavoru
