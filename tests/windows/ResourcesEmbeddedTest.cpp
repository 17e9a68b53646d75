// The generated resources, as Windows itself reads them from a linked image:
// the version, the type library, the dialogs and the string table.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/core/StringTable.h"

namespace {

// Asks Windows for the resources of the running test executable, so the checks cover what was
// linked into the image. The version and the type library are read through the file's path, the
// dialogs and strings through the module handle.
HMODULE Self() { return GetModuleHandleW(nullptr); }

TEST(EmbeddedResources, VersionIsTheProjects) {
    wchar_t path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, data.data()));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length));
    EXPECT_EQ(info->dwFileVersionMS, MAKELONG(0, 1));  // 1.0
    // MAKELONG takes the low word first: the line above expects 0x00010000, major 1 and minor 0,
    // and this one 0x00000001, build 0 and revision 1.
    EXPECT_EQ(info->dwFileVersionLS, MAKELONG(1, 0));  // .0.1
}

TEST(EmbeddedResources, TypeLibraryLoadsFromTheImage) {
    wchar_t path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
    ITypeLib* library = nullptr;
    // REGKIND_NONE loads the library without writing anything to the registry.
    ASSERT_EQ(LoadTypeLibEx(path, REGKIND_NONE, &library), S_OK);
    BSTR name = nullptr;
    // Member id -1 asks for the library's own name; the caller owns the returned string.
    ASSERT_EQ(library->GetDocumentation(-1, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_STREQ(name, L"VEXALib");
    SysFreeString(name);
    EXPECT_GE(library->GetTypeInfoCount(), 3u);  // the dispatch and event interfaces, the class
    library->Release();
}

TEST(EmbeddedResources, EveryDialogTemplateIsThere) {
    for (int id : {1, 100, 201, 204, 205}) {
        SCOPED_TRACE(id);
        EXPECT_NE(FindResourceW(Self(), MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5)), nullptr);  // RT_DIALOG
    }
}

TEST(EmbeddedResources, StringTableReadsBack) {
    for (const auto& entry : vexa::kStringTable) {
        SCOPED_TRACE(entry.id);
        char text[512];
        // The count leaves out the terminator. An entry of 512 bytes or more would come back cut
        // and fail the comparison.
        const int length = LoadStringA(Self(), entry.id, text, sizeof text);
        ASSERT_GT(length, 0);
        EXPECT_EQ(std::string(text, length), std::string(entry.text));
    }
}

}  // namespace
