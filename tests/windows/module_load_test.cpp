// The Windows module as Windows itself loads it (run under Wine): LoadLibrary finds no missing
// DLL, GetProcAddress finds the descriptor by its plain name, the server table reads as Layout
// reads it, and the version API reads the Japanese version resource.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>
#include <winver.h>

#include <string>
#include <vector>

#include "module/host_contract.h"

namespace {

// Builds the full path of a file that sits in the test program's own folder, so the tests do not
// depend on the working directory. If GetModuleFileNameW fails it returns 0, the path is empty, no
// slash is found and the bare file name comes back.
std::wstring besideProgram(const wchar_t* fileName) {
    wchar_t buffer[MAX_PATH * 4];
    DWORD length = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
    std::wstring path(buffer, length);
    size_t slash = path.find_last_of(L"\\/");
    return (slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1)) + fileName;
}

// A module loaded for one test, freed at its end.
class LoadedModule {
  public:
    explicit LoadedModule(const wchar_t* fileName)
        : handle_(LoadLibraryW(besideProgram(fileName).c_str())),
          error_(handle_ == nullptr ? GetLastError() : 0) {}
    // Unloading makes every address from symbol() invalid, so pointers such as the descriptor must
    // not outlive this object.
    ~LoadedModule() {
        if (handle_ != nullptr) {
            FreeLibrary(handle_);
        }
    }
    // A copy would free the same handle a second time.
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    HMODULE handle() const { return handle_; }
    DWORD error() const { return error_; }
    // Gives null for a name the module does not export; the tests use that to prove both presence
    // and absence. They assert handle() first.
    void* symbol(const char* name) const {
        return reinterpret_cast<void*>(GetProcAddress(handle_, name));
    }

  private:
    // Must stay declared before error_: members are initialized in declaration order, and error_
    // tests this handle.
    HMODULE handle_;
    DWORD error_;
};

// The order counts, because entry i is compared with server record i. The size also tells the test
// where the terminating record must be, at index 11.
const std::vector<std::string> kServerNames = {
    "Tallimorph",       "Reset_Position", "Reset_Rotation",  "Reset_Scalling",
    "Reset_Rotate(HB)", "Reset_Init_Pos", "Reset_Init_Rot",  "Reset_Init_Scl",
    "Limits_Copy",      "Limits_Pair",    "Limits_PairFind",
};

TEST(WindowsModuleLoad, LayoutFindsTheDescriptorAndTheElevenCommands) {
    LoadedModule module(L"Fennrake.p");
    ASSERT_NE(module.handle(), nullptr) << "LoadLibrary failed, error " << module.error();
    auto* descriptor = static_cast<const ModuleDescriptor*>(module.symbol("_mod_descrip"));
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor->syncValue, 0x04121994u);
    EXPECT_EQ(descriptor->descriptorVersion, 3u);
    EXPECT_EQ(descriptor->machineCode, 0x300u);
    EXPECT_EQ(descriptor->padding, 0u);
    // ASSERT rather than EXPECT, since the next line calls through the pointer. The 4 that startup
    // is expected to return is the value then given to shutdown.
    ASSERT_NE(descriptor->startup, nullptr);
    EXPECT_EQ(descriptor->startup(), 4u);
    ASSERT_NE(descriptor->shutdown, nullptr);
    descriptor->shutdown(4);

    const ServerRecord* servers = descriptor->servers;
    ASSERT_NE(servers, nullptr);
    for (size_t i = 0; i < kServerNames.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(servers[i].serverName, nullptr);
        EXPECT_STREQ(servers[i].serverClass, "LayoutGeneric");
        EXPECT_EQ(servers[i].serverName, kServerNames[i]);
        EXPECT_NE(servers[i].activate, nullptr);
        // Compares the pointers, not the contents: the records share one tag list, so checking the
        // list of record 0 below covers the others.
        EXPECT_EQ(servers[i].tags, servers[0].tags);
    }
    // The record after the last command has to be entirely null, which ends the table.
    const ServerRecord& end = servers[kServerNames.size()];
    EXPECT_TRUE(end.serverClass == nullptr && end.serverName == nullptr &&
                end.activate == nullptr && end.tags == nullptr);
    ASSERT_NE(servers[0].tags, nullptr);
    EXPECT_STREQ(servers[0].tags[0].text, "Brimvale");
    EXPECT_EQ(servers[0].tags[0].code, 0x00020000u);
    EXPECT_EQ(servers[0].tags[1].text, nullptr);

    // The ordinary build must not export these two names; the next test expects them in the fault
    // build.
    EXPECT_EQ(module.symbol("fennrakeSetAllocationFailure"), nullptr);
    EXPECT_EQ(module.symbol("fennrakeAllocationCount"), nullptr);
}

TEST(WindowsModuleLoad, FaultBuildExportsTheFaultSeam) {
    LoadedModule module(L"Fennrake-faults.p");
    ASSERT_NE(module.handle(), nullptr) << "LoadLibrary failed, error " << module.error();
    EXPECT_NE(module.symbol("_mod_descrip"), nullptr);
    EXPECT_NE(module.symbol("fennrakeSetAllocationFailure"), nullptr);
    EXPECT_NE(module.symbol("fennrakeAllocationCount"), nullptr);
}

// What Explorer's properties page shows, read through the version API.
TEST(WindowsModuleLoad, VersionResourceReadsThroughTheVersionApi) {
    const std::wstring path = besideProgram(L"Fennrake.p");
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource, error " << GetLastError();
    // VerQueryValueW hands out pointers into this buffer, so it has to live as long as value is
    // used.
    std::vector<unsigned char> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));

    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", &value, &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00000001u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00030000u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000000u);

    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &value, &length));
    // Four bytes are exactly one pair of language and code page. Code page 932 is 0x03a4, so the
    // pair 0x0411 and 932 gives the 041103a4 in the string queries.
    ASSERT_EQ(length, 4u);
    const auto* translation = static_cast<const WORD*>(value);
    EXPECT_EQ(translation[0], 0x0411);
    EXPECT_EQ(translation[1], 932);

    const std::pair<const wchar_t*, std::wstring> strings[] = {
        {L"\\StringFileInfo\\041103a4\\FileVersion", L"0.1.3.0"},
        {L"\\StringFileInfo\\041103a4\\FileDescription", L"Lightwave3D Plugin"},
        {L"\\StringFileInfo\\041103a4\\OriginalFilename", L"Fennrake.dll"},
    };
    for (const auto& [query, expected] : strings) {
        ASSERT_TRUE(VerQueryValueW(data.data(), query, &value, &length)) << expected.size();
        EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(value)), expected);
    }
}

}  // namespace
