#include <windows.h>

#include <gtest/gtest.h>

#include "core/decimal_text.h"
#include "core/environment.h"
#include "core/failure.h"
#include "core/log_sink.h"
#include "core/text_conversion.h"
#include "support/test_support.h"

namespace kavoru {
namespace {

TEST(FailureReporting, WindowsErrorsAreWrittenUnsigned) {
    EXPECT_EQ(FormatWindowsError("Read arguments", 0), "Read arguments (Windows error 0)");
    EXPECT_EQ(FormatWindowsError("Start installer helper", 0x80070005u), "Start installer helper (Windows error 2147942405)");
    EXPECT_EQ(test::FailureOf([] {
                  ::SetLastError(0);
                  RaiseWindowsError("Read environment");
              }),
              "Read environment (Windows error 0)");
    EXPECT_EQ(test::FailureOf([] { RaiseWindowsErrorCode(ERROR_ACCESS_DENIED, "Protect extracted staging file"); }),
              "Protect extracted staging file (Windows error 5)");
}

TEST(DecimalText, WritesEveryValueInFull) {
    const std::pair<std::uint64_t, std::string> unsignedCases[] = {
        {0, "0"}, {7, "7"}, {4294967295u, "4294967295"}, {UINT64_MAX, "18446744073709551615"}};
    for (const auto& [value, text] : unsignedCases) EXPECT_EQ(DecimalText(value), text);
    const std::pair<std::int64_t, std::string> signedCases[] = {
        {0, "0"}, {8443, "8443"}, {-1, "-1"}, {INT64_MAX, "9223372036854775807"}, {INT64_MIN, "-9223372036854775808"}};
    for (const auto& [value, text] : signedCases) EXPECT_EQ(SignedDecimalText(value), text);
}

TEST(FailureReporting, TheFailureLineStaysOneLineWhateverTheMessageCarries) {
    const std::pair<std::string, std::string> cases[] = {
        {"Unknown installer argument", "Unknown installer argument"},
        {"C:\\out\nside", "C:\\out\\nside"},
        {"a\r\nb\tc", "a\\r\\nb\\tc"},
        {std::string("nul") + '\0' + "bell\x07" "esc\x1B" " del\x7F", "nul\\x00bell\\x07esc\\x1B del\\x7F"},
        // Line breaks of Unicode that some consoles honour.
        {"nel\xC2\x85ls\xE2\x80\xA8ps\xE2\x80\xA9", "nel\\u0085ls\\u2028ps\\u2029"},
        // Other text, Chinese and invalid UTF-8 included, passes as it is.
        {"配置检查超时，请重试。 \xC2\xA0\xE2\x80\xA7\xFF", "配置检查超时，请重试。 \xC2\xA0\xE2\x80\xA7\xFF"},
        {"", ""},
    };
    for (const auto& [message, shown] : cases) {
        EXPECT_EQ(FailureLine(message), "Kavoru installer failed: " + shown + "\n") << shown;
    }
}

TEST(FailureReporting, EnvironmentVariables) {
    ::SetEnvironmentVariableW(L"KAVORU_TEST_PRESENT", L"C:\\Temp");
    EXPECT_EQ(ReadEnvironmentVariable(L"KAVORU_TEST_PRESENT"), L"C:\\Temp");
    ::SetEnvironmentVariableW(L"KAVORU_TEST_MISSING", nullptr);
    EXPECT_EQ(test::FailureOf([] { ReadEnvironmentVariable(L"KAVORU_TEST_MISSING"); }),
              "Missing required Windows environment variable");
    // An existing variable with an empty value fails on the second read.
    ::SetEnvironmentVariableW(L"KAVORU_TEST_EMPTY", L"");
    if (::GetEnvironmentVariableW(L"KAVORU_TEST_EMPTY", nullptr, 0) == 0) {
        GTEST_SKIP() << "this platform does not keep empty environment variables";
    }
    EXPECT_EQ(test::FailureOf([] { ReadEnvironmentVariable(L"KAVORU_TEST_EMPTY"); }).rfind("Read environment (Windows error ", 0), 0u);
}

TEST(FailureReporting, TextConversionReplacesInvalidInput) {
    EXPECT_EQ(Utf8ToWide(""), L"");
    EXPECT_EQ(Utf8ToWide("\xE4\xBB\xA5\xE5\xA4\xAA\xE7\xBD\x91"), L"以太网");
    const std::wstring replaced = Utf8ToWide("a\xFF" "b");
    EXPECT_EQ(replaced.front(), L'a');
    EXPECT_EQ(replaced.back(), L'b');
    EXPECT_NE(replaced.find(L'\xFFFD'), std::wstring::npos);
    EXPECT_EQ(WideToUtf8(L"以太网"), "\xE4\xBB\xA5\xE5\xA4\xAA\xE7\xBD\x91");
}

TEST(FailureReporting, AnEmptySinkFailsLikeAnyEmptyFunction) {
    EXPECT_EQ(test::FailureOf([] {
                  LogSink sink;
                  sink("line\n");
              }),
              "bad function call");
    EXPECT_NO_THROW(DiscardingSink()("line\n"));
}

}  // namespace
}  // namespace kavoru
