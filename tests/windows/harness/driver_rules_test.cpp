// The driver's own rules, apart from any window: how texts become one output field, how numbers
// and control references are read, and how a script is refused before anything runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window-driver/control_tree.h"
#include "window-driver/driver_script.h"
#include "window-driver/driver_text.h"

namespace kavoru::driver {
namespace {

TEST(DriverText, EveryTextStaysOneField) {
    const struct {
        std::wstring text;
        std::string field;
    } cases[] = {
        {L"plain", "plain"},
        {L"a\tb", "a\\tb"},
        {L"line1\r\nline2", "line1\\r\\nline2"},
        {L"C:\\Program Files\\Kavoru", "C:\\\\Program Files\\\\Kavoru"},
        {L"安装目录", "安装目录"},
        {L"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapeField(c.text), c.field);
}

TEST(DriverText, NumbersAreDecimalOrHexadecimal) {
    EXPECT_EQ(ParseNumber(L"110"), 110);
    EXPECT_EQ(ParseNumber(L"0x8001"), 0x8001);
    EXPECT_EQ(ParseNumber(L"-1"), -1);
    for (const wchar_t* bad : {L"", L"-", L"0x", L"12a", L"wait-window", L"0x12345678901234567"}) {
        EXPECT_THROW(ParseNumber(bad), std::runtime_error) << std::wstring(bad).size();
    }
}

std::vector<WindowEntry> SampleTree() {
    std::vector<WindowEntry> tree(5);
    const struct {
        int id;
        const wchar_t* className;
        const wchar_t* text;
    } rows[] = {{0, L"KavoruNativeSetup", L"Kavoru Gateway 安装程序"},
                {0, L"KavoruSetupContent", L"安装内容"},
                {65535, L"Static", L"安装位置"},
                {65535, L"Static", L"路径"},
                {100, L"Button", L"继续配置"}};
    for (int i = 0; i < 5; ++i) {
        tree[i].index = i;
        tree[i].parentIndex = i == 0 ? -1 : (i == 1 ? 0 : 1);
        tree[i].id = rows[i].id;
        tree[i].className = rows[i].className;
        tree[i].text = rows[i].text;
    }
    return tree;
}

TEST(ControlReference, EachFormNamesItsEntry) {
    const std::vector<WindowEntry> tree = SampleTree();
    const struct {
        const wchar_t* reference;
        int index;
    } cases[] = {
        {L"main", 0},          {L"100", 4},          {L"0x64", 4},           {L"#3", 3},
        {L"class:static", 2},  {L"class:Static:1", 3}, {L"text:路径", 3},      {L"class:KavoruSetupContent", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(ResolveReference(tree, c.reference).index, c.index) << c.index;
}

TEST(ControlReference, WhatMatchesNothingIsRefused) {
    const std::vector<WindowEntry> tree = SampleTree();
    // The window itself is only "main": its id 0 and its own text never name it.
    for (const wchar_t* reference : {L"101", L"#5", L"#-1", L"class:Static:2", L"class:Edit", L"text:无",
                                     L"text:Kavoru Gateway 安装程序", L"class:KavoruNativeSetup", L"okay"}) {
        EXPECT_THROW(ResolveReference(tree, reference), std::runtime_error);
    }
}

TEST(DriverScript, AMalformedScriptRunsNothing) {
    const struct {
        std::vector<std::wstring> arguments;
        std::string error;
    } cases[] = {
        {{L"sleep", L"1", L"bogus"}, "ERROR\tscript\tunknown command bogus"},
        {{L"sleep", L"1", L"text"}, "ERROR\tscript\ttext needs 1 arguments"},
        {{L"dpi-changed", L"main", L"144", L"0", L"0", L"10"}, "ERROR\tscript\tdpi-changed needs 6 arguments"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        EXPECT_EQ(RunDriverScript(c.arguments, [&](const std::string& line) { lines.push_back(line); }), 2);
        EXPECT_EQ(lines, std::vector<std::string>{c.error});  // the leading sleep never ran
    }
}

TEST(DriverScript, OptionalTimesAreTakenOnlyWhenTheyAreNumbers) {
    std::vector<std::string> lines;
    // "wait-gone" takes the optional time only as a number; without a window it fails, after
    // "sleep 1" ran once, and the last "sleep" never runs.
    const int code = RunDriverScript({L"sleep", L"1", L"wait-gone", L"sleep", L"1"},
                                     [&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(code, 1);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "OK\tsleep");
    EXPECT_EQ(lines[1].rfind("ERROR\twait-gone\t", 0), 0u) << lines[1];
}

}  // namespace
}  // namespace kavoru::driver
