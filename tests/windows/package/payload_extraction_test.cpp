#include "package/payload_extraction.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "core/text_conversion.h"
#include "core/wine_platform.h"
#include "crafted_package.h"
#include "fs/path_rules.h"
#include "fs/security_calls.h"
#include "fs/staging_directory.h"
#include "package/sha256.h"
#include "support/applied_security.h"
#include "support/test_support.h"

namespace kavoru {

// Test programs carry no embedded package; only the byte-range extraction is used here.
const char* BuildTimePackageDigest() { return "0000000000000000000000000000000000000000000000000000000000000000"; }

namespace {

using test::CraftedEntry;
using test::CraftedPackage;

struct Outcome {
    std::string failure;             // "" when the extraction succeeded
    std::vector<std::string> lines;  // what the sink received
    std::wstring staging;            // from the STAGING= line, if any
};

Outcome Extract(const std::string& bytes, const std::wstring& parent, std::optional<std::string> digest = std::nullopt) {
    Outcome outcome;
    const LogSink sink = [&](const std::string& line) {
        outcome.lines.push_back(line);
        if (line.rfind("STAGING=", 0) == 0) outcome.staging = Utf8ToWide(line.substr(8, line.size() - 9));
    };
    const std::string expected = digest.value_or(Sha256Hex(bytes.data(), static_cast<uint32_t>(bytes.size())));
    try {
        ExtractPackage({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, expected, parent, sink, true);
    } catch (const std::exception& failure) {
        outcome.failure = failure.what();
    }
    return outcome;
}

// Files written below "content" (which does not exist before the first file).
size_t FilesWritten(const std::wstring& staging) {
    return test::PathExists(staging + L"\\content") ? test::ReadTree(staging + L"\\content").size() : 0;
}

Outcome Extract(const CraftedPackage& package, const wchar_t* label) {
    return Extract(package.Bytes(), test::MakeScratchFolder(label));
}

TEST(Sha256, PublishedVectors) {
    EXPECT_EQ(Sha256Hex("", 0), "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
    EXPECT_EQ(Sha256Hex("abc", 3), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
}

TEST(Extraction, WritesTheTreeAndReportsTwoLines) {
    CraftedPackage package;
    package.entries = {{"bootstrap/Install-Package.ps1", "param()\r\n"},
                       {"payload/kavoru-gateway.exe", std::string(70000, 'x') + "end"},
                       {"payload/docs/empty.txt", ""}};
    const std::wstring parent = test::MakeScratchFolder(L"tree");
    const Outcome first = Extract(package.Bytes(), parent);
    ASSERT_EQ(first.failure, "");
    ASSERT_EQ(first.lines.size(), 2u);
    EXPECT_EQ(first.lines[0], "STAGING=" + WideToUtf8(first.staging) + "\n");
    EXPECT_EQ(first.lines[1], "KAVORU_NATIVE_EXTRACTION_OK files=3\n");
    const auto tree = test::ReadTree(first.staging + L"\\content");
    ASSERT_EQ(tree.size(), 3u);
    EXPECT_EQ(test::ReadFileBytes(first.staging + L"\\content\\payload\\kavoru-gateway.exe"), package.entries[1].content);
    EXPECT_EQ(test::ReadFileBytes(first.staging + L"\\content\\payload\\docs\\empty.txt"), "");

    // Every run extracts afresh into its own directory; nothing is deleted.
    const Outcome second = Extract(package.Bytes(), parent);
    ASSERT_EQ(second.failure, "");
    EXPECT_NE(second.staging, first.staging);
    EXPECT_EQ(test::ReadTree(second.staging + L"\\content"), tree);
    EXPECT_TRUE(test::PathExists(first.staging));
}

// The directory is created with the list of the elevation the extraction runs with, and an
// elevated extraction then asks for the protected owner and list on every entry it wrote.
TEST(Extraction, AsksForTheStagingListAndProtectsEveryExtractedEntryWhenElevated) {
    CraftedPackage package;
    package.entries = {{"bootstrap/Install-Package.ps1", "param()\r\n"},
                       {"payload/kavoru-gateway.exe", "x"},
                       {"payload/docs/empty.txt", ""}};
    const std::string bytes = package.Bytes();
    for (const bool elevated : {true, false}) {
        SCOPED_TRACE(elevated ? "elevated" : "not elevated");
        test::AppliedSecurity applied;
        StagingDirectory staging =
            ExtractPackage({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
                           Sha256Hex(bytes.data(), static_cast<uint32_t>(bytes.size())),
                           test::MakeScratchFolder(L"asked-security"), [](const std::string&) {}, elevated);
        const auto created = applied.Created();
        ASSERT_EQ(created.size(), 1u);
        EXPECT_EQ(created.begin()->first, ToExtendedLengthPath(staging.path));
        EXPECT_EQ(created.begin()->second, StagingAccessListText(elevated));

        std::map<std::wstring, std::wstring> expected;
        if (elevated) {
            for (const wchar_t* entry :
                 {L"\\content", L"\\content\\bootstrap", L"\\content\\bootstrap\\Install-Package.ps1", L"\\content\\payload",
                  L"\\content\\payload\\kavoru-gateway.exe", L"\\content\\payload\\docs", L"\\content\\payload\\docs\\empty.txt"}) {
                expected[ToExtendedLengthPath(staging.path + entry)] = test::kProtectedEntrySddl;
            }
        }
        EXPECT_EQ(applied.Protected(), expected);
    }
}

// What the disk keeps of it: the staging directory's list and every extracted entry's owner and
// protected list, read back.
TEST(Extraction, TheDiskKeepsTheProtectedListOfEveryEntryOnWindows) {
    if (IsWinePlatform()) GTEST_SKIP() << "runs on Windows: Wine keeps no security descriptors on files";
    CraftedPackage package;
    package.entries = {{"bootstrap/Install-Package.ps1", "param()\r\n"}, {"payload/docs/empty.txt", ""}};
    const std::string bytes = package.Bytes();
    const StagingDirectory staging =
        ExtractPackage({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
                       Sha256Hex(bytes.data(), static_cast<uint32_t>(bytes.size())),
                       test::MakeScratchFolder(L"kept-security"), [](const std::string&) {}, true);
    EXPECT_EQ(test::OnDiskSecurityText(staging.path), StagingAccessListText(true));
    for (const wchar_t* entry : {L"\\content", L"\\content\\bootstrap", L"\\content\\bootstrap\\Install-Package.ps1",
                                 L"\\content\\payload", L"\\content\\payload\\docs", L"\\content\\payload\\docs\\empty.txt"}) {
        EXPECT_EQ(test::OnDiskSecurityText(staging.path + entry), test::kProtectedEntrySddl) << WideToUtf8(entry);
    }
}

// A small package extracted below `inner`, a folder of a scratch folder that its owner can swap:
// SwapIn renames `inner` away, makes a look-alike at its path and in it a folder at the staging
// directory's path (Windows refuses to rename a folder above a held one; Wine renames it).
class SwappableStagingParent {
public:
    explicit SwappableStagingParent(const wchar_t* name)
        : parent_(test::MakeScratchFolder(name)), inner_(parent_ + L"\\inner") {
        CraftedPackage package;
        package.entries = {{"bootstrap/Install-Package.ps1", "param()\r\n"}, {"payload/kavoru-gateway.exe", "x"}};
        bytes_ = package.Bytes();
        created_ = ::CreateDirectoryW(inner_.c_str(), nullptr) != FALSE;
    }

    bool created() const { return created_; }

    void SwapIn() {
        swapped = ::MoveFileExW(inner_.c_str(), (parent_ + L"\\away").c_str(), 0) &&
                  ::CreateDirectoryW(inner_.c_str(), nullptr) && ::CreateDirectoryW(staging.c_str(), nullptr);
    }

    // The extraction's failure text, "" when it succeeded; `staging` is set from "STAGING=".
    std::string Extract(const std::function<void(const std::string&)>& onLine) {
        const LogSink sink = [&](const std::string& line) {
            if (line.rfind("STAGING=", 0) == 0) staging = Utf8ToWide(line.substr(8, line.size() - 9));
            if (onLine) onLine(line);
        };
        try {
            ExtractPackage({reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size()},
                           Sha256Hex(bytes_.data(), static_cast<uint32_t>(bytes_.size())), inner_, sink, true);
        } catch (const std::exception& caught) {
            return caught.what();
        }
        return "";
    }

    std::wstring staging;
    bool swapped = false;

private:
    std::wstring parent_;
    std::wstring inner_;
    std::string bytes_;
    bool created_ = false;
};

// The folder is created and held, then written into by its path: a folder put at that path as soon
// as the path is known (when "STAGING=" is printed), by a user who owns the parent, gets nothing.
TEST(Extraction, NothingIsWrittenIntoAFolderSwappedInBeforeTheEntries) {
    SwappableStagingParent folders(L"swap-on-staging");
    ASSERT_TRUE(folders.created());
    const std::string failure = folders.Extract([&](const std::string& line) {
        if (line.rfind("STAGING=", 0) == 0) folders.SwapIn();
    });
    if (!folders.swapped) GTEST_SKIP() << "runs only under Wine: Windows keeps a folder above a held one from being renamed";
    EXPECT_EQ(failure, "Private staging directory is no longer at its path: " + WideToUtf8(folders.staging));
    EXPECT_EQ(FilesWritten(folders.staging), 0u) << "entries were written into the folder put in its place";
}

// The protection walks the tree by its path too. A folder put at that path once the entries were
// being written (here: while the look-up ahead of them had already found the held folder, so the
// entries land in the look-alike) must not get the protected owner and list: the user who made it
// would hold a tree that looks like ours.
TEST(Extraction, NothingIsProtectedThroughAFolderSwappedInBeforeTheProtection) {
    SwappableStagingParent folders(L"swap-before-protection");
    ASSERT_TRUE(folders.created());
    int looksAfterStaging = 0;
    test::AppliedSecurity applied;
    // Each look-up opens the path, then reads the held folder and what the path led to; the second
    // read after "STAGING=" is the look-up ahead of the entries, with the path already opened.
    SecurityCalls& calls = CurrentSecurityCalls();
    calls.readHeldInformation = [&, real = calls.readHeldInformation](HANDLE handle, BY_HANDLE_FILE_INFORMATION& information) {
        if (!folders.staging.empty() && ++looksAfterStaging == 2) folders.SwapIn();
        return real(handle, information);
    };
    const std::string failure = folders.Extract(nullptr);
    if (!folders.swapped) GTEST_SKIP() << "runs only under Wine: Windows keeps a folder above a held one from being renamed";
    EXPECT_EQ(failure, "Private staging directory is no longer at its path: " + WideToUtf8(folders.staging));
    EXPECT_EQ(FilesWritten(folders.staging), 2u) << "the swap came after the look-up ahead of the entries";
    EXPECT_TRUE(applied.Protected().empty()) << "entries of the folder put in its place were protected";
}

TEST(Extraction, VersionOneUsesXpressHuffman) {
    CraftedPackage package;
    package.version = 1;
    package.entries = {{"payload/a.txt", "version one"}};
    const Outcome outcome = Extract(package, L"v1");
    ASSERT_EQ(outcome.failure, "");
    EXPECT_EQ(test::ReadFileBytes(outcome.staging + L"\\content\\payload\\a.txt"), "version one");
}

TEST(Extraction, AnyChangedByteIsOnlyADigestMismatch) {
    CraftedPackage package;
    package.entries = {{"payload/a.txt", "abc"}};
    const std::string good = package.Bytes();
    const std::string digest = Sha256Hex(good.data(), static_cast<uint32_t>(good.size()));
    const std::wstring parent = test::MakeScratchFolder(L"digest");
    for (size_t i = 0; i < good.size(); ++i) {
        std::string changed = good;
        changed[i] = static_cast<char>(changed[i] ^ 0x01);
        const Outcome outcome = Extract(changed, parent, digest);
        EXPECT_EQ(outcome.failure, "Embedded package SHA256 mismatch") << "byte " << i;
        EXPECT_TRUE(outcome.lines.empty());
    }
    EXPECT_EQ(Extract(good + "x", parent, digest).failure, "Embedded package SHA256 mismatch");
    EXPECT_EQ(Extract(good, parent, std::string(digest.size(), 'a')).failure, "Embedded package SHA256 mismatch")
        << "the digest text is compared exactly, uppercase only";
    EXPECT_TRUE(test::ReadTree(parent).empty()) << "nothing is created before the checks pass";
}

TEST(Extraction, HeaderChecksComeBeforeAnythingIsCreated) {
    const std::wstring parent = test::MakeScratchFolder(L"header");
    CraftedPackage base;
    base.entries = {{"payload/a.txt", "a"}};
    auto withCount = [&](uint32_t count) {
        CraftedPackage p = base;
        p.count = count;
        return p.Bytes();
    };
    auto withVersion = [&](uint32_t version) {
        CraftedPackage p = base;
        p.version = version;
        return p.Bytes();
    };
    const struct {
        std::string bytes;
        const char* failure;
    } cases[] = {
        {"", "Truncated embedded package"},  // empty, but the digest of nothing matches
        {"KAVOPK6", "Truncated embedded package"},
        {"KAVOPK65" + std::string(8, '\0'), "Unsupported embedded package format"},
        {"KAVOPK64\x02\0\0", "Truncated embedded package"},
        {withVersion(0), "Unsupported embedded package version"},
        {withVersion(3), "Unsupported embedded package version"},
        {std::string("KAVOPK64\x02\0\0\0\x01\0\0", 15), "Truncated embedded package"},
        {withCount(0), "Invalid embedded package file count"},
        {withCount(10001), "Invalid embedded package file count"},
    };
    for (const auto& c : cases) EXPECT_EQ(Extract(c.bytes, parent).failure, c.failure);
    EXPECT_TRUE(test::ReadTree(parent).empty());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(parent), {}), 0) << "no staging directory either";

    // 10,000 entries pass the count check; the first record is then found missing.
    CraftedPackage many;
    many.count = 10000;
    const Outcome outcome = Extract(many, L"count");
    EXPECT_EQ(outcome.failure, "Truncated embedded package");
    EXPECT_EQ(outcome.lines.size(), 1u) << "the staging line was out before the records were read";
}

TEST(Extraction, RecordBounds) {
    auto entry = [](std::string path, std::optional<uint32_t> pathLength, std::optional<uint64_t> fileSize,
                    std::optional<uint64_t> storedSize) {
        CraftedEntry e{std::move(path), "x"};
        e.pathLength = pathLength;
        e.fileSize = fileSize;
        e.storedSize = storedSize;
        e.stored = std::string();  // no stored bytes follow: accepted bounds end in truncation
        return e;
    };
    const struct {
        CraftedEntry entry;
        const char* failure;
    } cases[] = {
        {entry("payload/a", 0u, std::nullopt, 1u), "Invalid embedded file bounds"},
        {entry(std::string(4097, 'a'), std::nullopt, std::nullopt, 1u), "Invalid embedded file bounds"},
        {entry("payload/a", std::nullopt, 0x20000001ull, 1u), "Invalid embedded file bounds"},
        {entry("payload/a", std::nullopt, 1u, 0x20000001ull), "Invalid embedded file bounds"},
        {entry(std::string(4096, 'a'), std::nullopt, 1u, 1u), "Truncated embedded package"},
        {entry("payload/a", std::nullopt, 0x20000000ull, 0x20000000ull), "Truncated embedded package"},
        {entry("payload/a", 100u, 1u, 1u), "Truncated embedded package"},  // path longer than what is left
    };
    for (const auto& c : cases) {
        CraftedPackage package;
        package.entries = {c.entry};
        const Outcome outcome = Extract(package, L"bounds");
        EXPECT_EQ(outcome.failure, c.failure) << c.entry.path.size();
    }
}

TEST(Extraction, TruncationAndTrailingDataAfterEarlierEntries) {
    CraftedPackage package;
    package.entries = {{"payload/first.txt", "first"}, {"payload/second.txt", "second entry"}};
    const std::string bytes = package.Bytes();

    const Outcome truncated = Extract(bytes.substr(0, bytes.size() - 1), test::MakeScratchFolder(L"cut"));
    EXPECT_EQ(truncated.failure, "Truncated embedded package");
    ASSERT_EQ(truncated.lines.size(), 1u);
    EXPECT_EQ(test::ReadFileBytes(truncated.staging + L"\\content\\payload\\first.txt"), "first");

    package.trailing = "!";
    const Outcome trailing = Extract(package, L"trailing");
    EXPECT_EQ(trailing.failure, "Unexpected embedded package trailing data");
    ASSERT_EQ(trailing.lines.size(), 1u) << "no count line";
    EXPECT_EQ(test::ReadFileBytes(trailing.staging + L"\\content\\payload\\second.txt"), "second entry");
}

TEST(Extraction, EntryPathsThatCouldLeaveTheTreeAreRefused) {
    const struct {
        std::string path;
        const char* failure;
    } cases[] = {
        {"/payload/a", "Unsafe embedded file path"},
        {"payload\\a", "Unsafe embedded file path"},
        {"C:payload/a", "Unsafe embedded file path"},
        {"payload/a:stream", "Unsafe embedded file path"},
        {std::string("payload/a\0b", 11), "Unsafe embedded file path"},
        {"payload/../a", "Unsafe embedded path component"},
        {"payload/./a", "Unsafe embedded path component"},
        {"..", "Unsafe embedded path component"},
        {"payload/a.", "Unsafe embedded path component"},
        {"payload/a ", "Unsafe embedded path component"},
        {"payload./a", "Unsafe embedded path component"},
        {"payload/", "Unsafe embedded path component"},
    };
    for (const auto& c : cases) {
        CraftedPackage package;
        package.entries = {{"payload/ok.txt", "ok"}, {c.path, "x"}};
        const Outcome outcome = Extract(package, L"unsafe");
        EXPECT_EQ(outcome.failure, c.failure) << c.path;
        EXPECT_EQ(outcome.lines.size(), 1u) << "STAGING= is out, the count line is not";
        EXPECT_EQ(FilesWritten(outcome.staging), 1u) << c.path;
    }
}

TEST(Extraction, EntryFaults) {
    const struct {
        std::vector<CraftedEntry> entries;
        const char* failure;
        size_t filesLeft;
    } cases[] = {
        {{{"payload/Dir/File.txt", "1"}, {"payload/dir/FILE.TXT", "2"}}, "Duplicate embedded file path", 1},
        {{{"payload/é.txt", "1"}, {"payload/É.txt", "2"}}, "Duplicate embedded file path", 1},
        {{{"payload/empty", "", std::nullopt, std::string("12345")}}, "Invalid empty embedded file", 0},
        {{{"payload/a.txt", "abc", std::nullopt, std::nullopt, std::string("abd")}}, "Extracted file SHA256 mismatch", 0},
        {{{"payload/a.txt", "abc", std::nullopt, std::string("not a buffer")}}, "Windows payload decompression failed", 0},
        {{{"payload/a.txt", "abc", 4ull}}, "Windows payload decompression failed", 0},
    };
    for (const auto& c : cases) {
        CraftedPackage package;
        package.entries = c.entries;
        const Outcome outcome = Extract(package, L"faults");
        EXPECT_EQ(outcome.failure, c.failure) << c.entries.back().path;
        EXPECT_EQ(FilesWritten(outcome.staging), c.filesLeft) << c.entries.back().path;
    }
}

TEST(Extraction, DoubledSeparatorsPassThePathRulesButNotTheFileSystem) {
    // Runs of "/" count as one separator for the component rule, but they are turned into
    // backslashes one for one, and an extended-length path takes "\\\\" literally.
    CraftedPackage package;
    package.entries = {{"payload//docs/readme.txt", "x"}};
    const Outcome outcome = Extract(package, L"doubled");
    EXPECT_EQ(outcome.failure.rfind("create_directories: ", 0), 0u) << outcome.failure;
    EXPECT_NE(outcome.failure.find("payload\\\\docs\""), std::string::npos) << outcome.failure;
}

TEST(Extraction, AFileUsedAsAFolderLaterStopsAtTheSecondEntry) {
    for (const char* second : {"payload/a/b.txt", "payload/a/b/c.txt"}) {
        CraftedPackage package;
        package.entries = {{"payload/a", "file"}, {second, "x"}};
        const Outcome outcome = Extract(package, L"folder");
        EXPECT_TRUE(outcome.failure.rfind("create_directories: ", 0) == 0 ||
                    outcome.failure.rfind("Create extracted payload file (Windows error ", 0) == 0 ||
                    outcome.failure == "Duplicate embedded file path")
            << outcome.failure;
        EXPECT_EQ(test::ReadFileBytes(outcome.staging + L"\\content\\payload\\a"), "file");
    }
}

}  // namespace
}  // namespace kavoru
