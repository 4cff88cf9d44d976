// The sample product as the default build packs it: product/content assembled with a gateway
// program by product/assemble-package-content.cmake, then packed by kavoru-pack.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "content_scan.h"
#include "package_verify.h"
#include "package_writer.h"
#include "sha256.h"
#include "test_folder.h"

namespace kavoru::pack {
namespace {

namespace fs = std::filesystem;
using test::TestFolder;

std::string Quote(const std::string& argument) { return "'" + argument + "'"; }

TEST(ProductContent, AssemblesAndPacksIntoTheReleaseLayout) {
    TestFolder work;
    const std::string gatewayProgram = test::RandomBytes(50000, 7);
    test::WriteFile(work.Path(), "kavoru-gateway.exe", gatewayProgram);
    const fs::path assembled = work / "package-content";
    const std::string command = Quote(KAVORU_CMAKE_COMMAND) + " -DCONTENT_DIR=" + Quote(KAVORU_PRODUCT_DIR "/content") +
                                " -DGATEWAY_PROGRAM=" + Quote((work / "kavoru-gateway.exe").string()) +
                                " -DOUTPUT_DIR=" + Quote(assembled.string()) + " -DVERSION=9.8.7 -P " +
                                Quote(KAVORU_PRODUCT_DIR "/assemble-package-content.cmake") + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const ContentScan content = ScanContent(assembled);
    size_t bootstrap = 0;
    size_t payload = 0;
    for (const ContentFile& file : content.files) (file.entryPath.rfind("bootstrap/", 0) == 0 ? bootstrap : payload)++;
    EXPECT_EQ(bootstrap, 4u);
    EXPECT_EQ(payload, 49u);

    // The manifest lists every payload file, in byte order, with its digest.
    const std::vector<uint8_t> manifestBytes = test::ReadBytes(assembled / "bootstrap/payload-manifest.sha256");
    std::istringstream manifest(std::string(manifestBytes.begin(), manifestBytes.end()));
    std::vector<std::string> listed;
    for (std::string line; std::getline(manifest, line);) {
        ASSERT_GT(line.size(), 66u) << line;
        ASSERT_EQ(line.substr(64, 2), "  ") << line;
        const std::string path = line.substr(66);
        EXPECT_EQ(line.substr(0, 64), DigestHex(Sha256Of(test::ReadBytes(assembled / "payload" / path)))) << path;
        listed.push_back(path);
    }
    EXPECT_EQ(listed.size(), 49u);
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    for (const char* required : {"kavoru-gateway.exe", "Reset-Kavoru-GatewayAdmin.ps1", "installation-preset.json"}) {
        EXPECT_THAT(listed, testing::Contains(required));
    }
    // The version is filled in where the content names it, and nowhere is the placeholder left.
    const std::vector<uint8_t> product = test::ReadBytes(assembled / "bootstrap/product.json");
    EXPECT_THAT(std::string(product.begin(), product.end()), testing::HasSubstr("\"version\": \"9.8.7\""));
    for (const ContentFile& file : content.files) {
        const std::vector<uint8_t> bytes = test::ReadBytes(assembled / file.entryPath);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("@KAVORU_"), std::string::npos) << file.entryPath;
    }
    const std::vector<uint8_t> copied = test::ReadBytes(assembled / "payload/kavoru-gateway.exe");
    EXPECT_EQ(std::string(copied.begin(), copied.end()), gatewayProgram);

    const BuildResult built = WritePackage(content, 2, work / "package.bin");
    const PackageSummary summary = VerifyPackage(test::ReadBytes(work / "package.bin"));
    EXPECT_EQ(summary.entryCount, 53u);
    EXPECT_EQ(summary.digestHex, built.digestHex);

    // Assembling again starts from nothing: a file left in the folder does not survive.
    test::WriteFile(assembled, "payload/stale.txt", "left over");
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_FALSE(fs::exists(assembled / "payload/stale.txt"));
    EXPECT_EQ(WritePackage(ScanContent(assembled), 2, work / "again.bin").digestHex, built.digestHex);
}

}  // namespace
}  // namespace kavoru::pack
