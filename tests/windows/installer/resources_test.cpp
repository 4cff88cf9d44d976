// The resources that make the installer one self-contained file, read from the built executable.
#include <windows.h>

#include <gtest/gtest.h>

#include "product_version.h"
#include "resources/manifest_resources.h"
#include "support/test_support.h"
#include "win/unique_handle.h"

namespace kavoru {
namespace {

class InstallerResources : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = win::UniqueModule(::LoadLibraryExW((test::OutDirectory() + L"\\KavoruGatewaySetup.exe").c_str(), nullptr,
                                                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
        ASSERT_TRUE(module_);
    }
    std::string Resource(LPCWSTR type, LPCWSTR name) {
        HRSRC found = ::FindResourceW(module_.get(), name, type);
        if (found == nullptr) return {};
        const void* data = ::LockResource(::LoadResource(module_.get(), found));
        return std::string(static_cast<const char*>(data), ::SizeofResource(module_.get(), found));
    }
    static std::string FileVersion() {
        const std::wstring wide = KAVORU_FILE_VERSION_TEXT;
        return std::string(wide.begin(), wide.end());
    }
    win::UniqueModule module_;
};

TEST_F(InstallerResources, PackageIsTheOneTheBuildMade) {
    EXPECT_EQ(Resource(MAKEINTRESOURCEW(10), MAKEINTRESOURCEW(101)), test::ReadFileBytes(test::OutDirectory() + L"\\package.bin"));
}

TEST_F(InstallerResources, ManifestAsksForNoElevationAndDeclaresDpiAwareness) {
    const std::string manifest = Resource(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
    const std::string version = "version=\"" + FileVersion() + "\"";
    for (const char* text : {"name=\"Kavoru.NativeSetup\"", version.c_str(), "level=\"asInvoker\"",
                             "PerMonitorV2, PerMonitor", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
        EXPECT_NE(manifest.find(text), std::string::npos) << text;
    }
}

// Named in the process manifest, Common Controls 6 would load while the process starts, and
// uxtheme with it from the installer's own folder; the window activates it from a manifest of its
// own instead.
TEST_F(InstallerResources, CommonControlsSixComesFromTheWindowsOwnManifest) {
    EXPECT_EQ(Resource(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1)).find("Common-Controls"), std::string::npos);
    const std::string controls = Resource(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(KAVORU_COMMON_CONTROLS_MANIFEST_ID));
    for (const char* text : {"name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"",
                             "publicKeyToken=\"6595b64144ccf1df\""}) {
        EXPECT_NE(controls.find(text), std::string::npos) << text;
    }
}

TEST_F(InstallerResources, VersionBlock) {
    const std::string block = Resource(MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1));
    ASSERT_FALSE(block.empty());
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    std::string copy = block;
    ASSERT_TRUE(::VerQueryValueW(copy.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
    const DWORD high = (KAVORU_VERSION_MAJOR << 16) | KAVORU_VERSION_MINOR;
    const DWORD low = KAVORU_VERSION_PATCH << 16;
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);
    wchar_t* text = nullptr;
    ASSERT_TRUE(::VerQueryValueW(copy.data(), L"\\StringFileInfo\\080404b0\\ProductVersion", reinterpret_cast<void**>(&text), &size));
    EXPECT_STREQ(text, KAVORU_VERSION_TEXT);
    ASSERT_TRUE(::VerQueryValueW(copy.data(), L"\\StringFileInfo\\080404b0\\FileVersion", reinterpret_cast<void**>(&text), &size));
    EXPECT_STREQ(text, KAVORU_FILE_VERSION_TEXT);
}

TEST_F(InstallerResources, IconGroupReachesTwoHundredFiftySixPixels) {
    const std::string group = Resource(MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(1));
    ASSERT_GE(group.size(), 6u);
    const unsigned count = static_cast<unsigned char>(group[4]) | (static_cast<unsigned char>(group[5]) << 8);
    ASSERT_EQ(group.size(), 6u + 14u * count);
    bool has256 = false;
    for (unsigned i = 0; i < count; ++i) has256 |= group[6 + 14 * i] == 0;  // width 0 means 256
    EXPECT_TRUE(has256);
}

TEST_F(InstallerResources, EveryIconFrameIsAPngThePlatformLoadsAtItsSize) {
    const std::string group = Resource(MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(1));
    ASSERT_GE(group.size(), 6u);
    const unsigned count = static_cast<unsigned char>(group[4]) | (static_cast<unsigned char>(group[5]) << 8);
    ASSERT_EQ(group.size(), 6u + 14u * count);
    for (unsigned i = 0; i < count; ++i) {
        const char* entry = group.data() + 6 + 14 * i;
        const int size = entry[0] == 0 ? 256 : static_cast<unsigned char>(entry[0]);
        const unsigned id = static_cast<unsigned char>(entry[12]) | (static_cast<unsigned char>(entry[13]) << 8);
        std::string frame = Resource(MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(id));
        EXPECT_TRUE(frame.starts_with("\x89PNG\r\n\x1a\n")) << size;
        HICON icon = ::CreateIconFromResourceEx(reinterpret_cast<BYTE*>(frame.data()), static_cast<DWORD>(frame.size()), TRUE,
                                                0x00030000, size, size, LR_DEFAULTCOLOR);
        ASSERT_NE(icon, nullptr) << size;
        ICONINFO info{};
        ASSERT_TRUE(::GetIconInfo(icon, &info)) << size;
        BITMAP bitmap{};
        ::GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
        EXPECT_EQ(bitmap.bmWidth, size);
        EXPECT_EQ(bitmap.bmHeight, size);
        ::DeleteObject(info.hbmColor);
        ::DeleteObject(info.hbmMask);
        ::DestroyIcon(icon);
    }
}

}  // namespace
}  // namespace kavoru
