// The Windows module file, read byte by byte as Layout's loader would: the checks pass on the
// built Fennrake.p, and each one reports a file that differs in what it checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/windows/module_file_check.h"
#include "tests/windows/pe_file.h"

#ifndef FENNRAKE_WINDOWS_MODULE
#define FENNRAKE_WINDOWS_MODULE ""
#endif

namespace {

using Image = std::vector<uint8_t>;

// The Windows build of Fennrake.p: $FENNRAKE_WINDOWS_MODULE when set, otherwise the path
// chosen at configure time. Empty when no Windows build was configured.
std::string windowsModulePath() {
    // A variable that is set but empty counts as unset. Both SetUp and main call this function, so
    // the tests that skip and the exit status follow the same path.
    const char* fromEnvironment = std::getenv("FENNRAKE_WINDOWS_MODULE");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
        return fromEnvironment;
    }
    return FENNRAKE_WINDOWS_MODULE;
}

std::string siblingPath(const std::string& path, const std::string& fileName) {
    // Keeps the slash with the folder: "out/bin/Fennrake.p" gives "out/bin/" plus the new name. A
    // path without a slash gives the bare name.
    size_t slash = path.find_last_of('/');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + fileName;
}

Image readFile(const std::string& path) {
    // A file that cannot be opened yields an empty image and no error, so callers test for
    // emptiness.
    std::ifstream in(path, std::ios::binary);
    return Image(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string joined(const module_file::Problems& problems) {
    std::string text;
    for (const std::string& problem : problems) {
        // Each problem starts with its own line break, so the result can follow directly after a
        // message.
        text += "\n  " + problem;
    }
    return text;
}

bool mentions(const module_file::Problems& problems, const std::string& part) {
    for (const std::string& problem : problems) {
        // Matches any part of a line, so the text searched for must be specific enough not to
        // occur in an unrelated problem.
        if (problem.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void put16(Image& image, size_t offset, uint16_t value) {
    // PE fields are little-endian, so the low byte goes first: 0x014c is stored as 4c 01. The
    // offset is not tested against the size of the image; the caller has to supply one with room
    // for the value.
    image[offset] = static_cast<uint8_t>(value);
    image[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void put32(Image& image, size_t offset, uint32_t value) {
    put16(image, offset, static_cast<uint16_t>(value));
    put16(image, offset + 2, static_cast<uint16_t>(value >> 16));
}

void put64(Image& image, size_t offset, uint64_t value) {
    put32(image, offset, static_cast<uint32_t>(value));
    put32(image, offset + 4, static_cast<uint32_t>(value >> 32));
}

// Loads and parses the built module before each test. The offsets come from the untouched image_,
// and the tests change copies of it without moving or resizing anything, so the same offsets
// remain valid in the copies.
class WindowsModuleFile : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = windowsModulePath();
        if (path_.empty()) {
            // Skipping inside SetUp also keeps the test body from running, so the bodies can rely
            // on the members set below. The assertions that follow work the same way when they
            // fail.
            GTEST_SKIP() << "no Windows build configured (set FENNRAKE_WINDOWS_MODULE to its "
                            "bin/Fennrake.p)";
        }
        image_ = readFile(path_);
        ASSERT_FALSE(image_.empty()) << "cannot read " << path_;
        std::string error;
        auto parsed = pe::parse(image_, &error);
        ASSERT_TRUE(parsed) << path_ << ": " << error;
        file_ = *parsed;
        // Must come before the next line, which reads element 0.
        ASSERT_EQ(file_.versionResources.size(), 1u);
        version_ = file_.versionResources[0];
        auto info = pe::parseVersionInfo(
            pe::Bytes(image_).subspan(version_.fileOffset, version_.size), &error);
        ASSERT_TRUE(info) << error;
        versionInfo_ = *info;
    }

    // File offset of the `_mod_descrip` record.
    size_t descriptorOffset() const {
        // Gives 0 when the export is absent or its 40 bytes are not stored in the file.
        for (const pe::Export& entry : file_.exports) {
            if (entry.name == "_mod_descrip") {
                return file_.fileOffsetOf(entry.rva, 40).value_or(0);
            }
        }
        return 0;
    }

    // File offset of the server record at `index` (the terminator at 11).
    size_t serverRecordOffset(size_t index) const {
        // The record holds the table's absolute address at offset 32. Records are 32 bytes apart,
        // so index 3 lies 96 bytes into the table, and the sum still has to be translated to a
        // file offset.
        uint64_t servers = *pe::read64(image_, descriptorOffset() + 32);
        return file_.fileOffsetOfAddress(servers + 32 * index, 32).value_or(0);
    }

    // Overwrites the name of the first imported function long enough to hold `name`.
    bool renameImportedFunction(Image& image, const std::string& name) const {
        for (const pe::Import& entry : file_.imports) {
            for (size_t i = 0; i < entry.functions.size(); ++i) {
                // A name offset of 0 is passed over, as there is no place in the file to write to.
                // The length test makes sure the new name and its terminator fit in the space of
                // the old one.
                if (entry.functionNameFileOffsets[i] != 0 &&
                    entry.functions[i].size() >= name.size()) {
                    // The extra byte copies the terminating null. Without it the tail of a longer
                    // old name would remain part of the new one.
                    std::memcpy(&image[entry.functionNameFileOffsets[i]], name.c_str(),
                                name.size() + 1);
                    return true;
                }
            }
        }
        return false;
    }

    // Overwrites the UTF-16 text `from` inside the version resource with `to` (same length).
    static bool replaceVersionText(Image& image, const pe::VersionResource& resource,
                                   const std::string& from, const std::string& to) {
        std::vector<uint8_t> pattern;
        for (char c : from) {
            // Each character becomes its byte followed by a zero, which is its UTF-16
            // little-endian form for plain ASCII text.
            pattern.insert(pattern.end(), {static_cast<uint8_t>(c), 0});
        }
        auto begin = image.begin() + resource.fileOffset;
        // The search stays within the resource, so the same text elsewhere in the file is left
        // alone. Only the first occurrence is replaced.
        auto found = std::search(begin, begin + resource.size, pattern.begin(), pattern.end());
        // Equal length is required because the version blocks store their own sizes, and a
        // different length would shift whatever follows.
        if (found == begin + resource.size || to.size() != from.size()) {
            return false;
        }
        for (size_t i = 0; i < to.size(); ++i) {
            // Writes the low bytes only; the high bytes matched the pattern and are already zero.
            found[2 * i] = static_cast<uint8_t>(to[i]);
        }
        return true;
    }

    std::string path_;
    Image image_;
    pe::File file_;
    pe::VersionResource version_;
    pe::VersionInfo versionInfo_;
};

// This is also the baseline for the alterations below: since the untouched image gives no
// problems, whatever they produce comes from the change itself.
TEST_F(WindowsModuleFile, IsTheModuleLayoutLoads) {
    module_file::Problems problems = module_file::checkReleaseModule(image_);
    EXPECT_TRUE(problems.empty()) << path_ << ":" << joined(problems);
}

TEST_F(WindowsModuleFile, EachAlterationOfWhatLayoutReadsIsReported) {
    // `what` labels the case in a failure, `apply` changes a copy of the image, and `reported` is
    // a piece of text that at least one resulting problem must contain.
    struct Alteration {
        const char* what;
        std::function<void(Image&)> apply;
        const char* reported;
    };
    // The parsed offsets are relative to the version resource, so its place in the file is added.
    // From the start of the fixed block, the low word of the file version is at 12, the high word
    // of the product version at 16 and the file type at 36.
    const size_t fixed = version_.fileOffset + versionInfo_.fixedOffset;
    // A translation is a 16-bit language followed by a 16-bit code page, so adding 2 reaches the
    // code page.
    const size_t translation = version_.fileOffset + versionInfo_.translationOffset;
    const pe::VersionResource resource = version_;
    auto text = [resource](const char* from, const char* to) {
        // A failed assertion leaves only this lambda and not the test, so the loop still goes on
        // to check the copy. It is reported under the trace of its own case.
        return [=](Image& image) { ASSERT_TRUE(replaceVersionText(image, resource, from, to)); };
    };
    const Alteration alterations[] = {
        {"32-bit machine", [&](Image& i) { put16(i, file_.machineOffset, 0x014c); },
         "machine is 0x14c"},
        {"executable, not DLL",
         [&](Image& i) {
             // Clears only the DLL bit and keeps the other flags, so nothing else in the field
             // changes.
             put16(i, file_.characteristicsOffset, file_.characteristics & ~pe::kCharacteristicDll);
         },
         "not a DLL"},
        {"export renamed", [&](Image& i) { i[file_.exports.at(0).nameFileOffset] = 'x'; },
         "exports are"},
        {"MinGW runtime import",
         [&](Image& i) {
             size_t at = file_.imports.at(0).nameFileOffset;
             // Eleven bytes are the ten characters and the terminator. They fit over any name that
             // isAllowedImport accepts, as the shortest, such as user32.dll, also have ten
             // characters.
             std::memcpy(&i[at], "libgcc.dll", 11);
         },
         "import from libgcc.dll"},
        {"thread started",
         [&](Image& i) { ASSERT_TRUE(renameImportedFunction(i, "CreateThread")); },
         "imports CreateThread"},
        {"thread-local storage",
         [&](Image& i) {
             // An offset of 0 would direct the two writes below to the start of the file.
             ASSERT_NE(file_.tlsDirectoryEntryOffset, 0u);
             // Fills in both halves of the directory entry, address and size. The address is that
             // of an existing section, so the entry points inside the image.
             put32(i, file_.tlsDirectoryEntryOffset, file_.sections.at(0).virtualAddress);
             put32(i, file_.tlsDirectoryEntryOffset + 4, 40);
         },
         "thread-local storage directory"},
        {"file version 0.1.4.0", [&](Image& i) { put32(i, fixed + 12, 0x00040000); },
         "fixed file version"},
        {"product version 2.0.0.0", [&](Image& i) { put32(i, fixed + 16, 0x00020000); },
         "fixed product version"},
        {"not a DLL's version block", [&](Image& i) { put32(i, fixed + 36, 1); },
         "fixed file type"},
        {"English string table", text("041103a4", "040903a4"), "string tables"},
        {"FileVersion string", text("0.1.3.0", "0.1.4.0"), "FileVersion"},
        {"FileDescription string", text("Lightwave3D Plugin", "LightWave3D Plugin"),
         "FileDescription"},
        {"OriginalFilename string", text("Fennrake.dll", "Fennrake.exe"), "OriginalFilename"},
        {"missing OriginalFilename", text("OriginalFilename", "OriginalFilenamx"),
         "OriginalFilename is missing"},
        {"Western code page", [&](Image& i) { put16(i, translation + 2, 1252); },
         "translations are"},
        {"sync value", [&](Image& i) { put32(i, descriptorOffset(), 0x04121995); }, "syncValue"},
        {"descriptor version", [&](Image& i) { put32(i, descriptorOffset() + 4, 2); },
         "descriptorVersion"},
        {"padding", [&](Image& i) { put32(i, descriptorOffset() + 12, 1); }, "padding"},
        {"servers outside the image",
         [&](Image& i) {
             // An address 64 bytes past the end of the image fails the range test in
             // checkDescriptor, before the table is looked up.
             put64(i, descriptorOffset() + 32, file_.imageBase + file_.sizeOfImage + 64);
         },
         "outside the image"},
        {"server name missing", [&](Image& i) { put64(i, serverRecordOffset(3) + 8, 0); },
         "server 4: name"},
        {"own tag list",
         [&](Image& i) {
             uint64_t tags = *pe::read64(i, serverRecordOffset(0) + 24);
             // Points the last server at the second, all-zero entry of the same list. That address
             // is still stored in the image, so it is the comparison with the first server that
             // has to notice it.
             put64(i, serverRecordOffset(10) + 24, tags + 16);
         },
         "server 11: does not share"},
        {"twelfth server", [&](Image& i) { i[serverRecordOffset(11) + 8] = 1; }, "all-zero record"},
        {"tag code",
         [&](Image& i) {
             uint64_t tags = *pe::read64(i, serverRecordOffset(0) + 24);
             // The tag's code follows its 8-byte text pointer; the check expects 0x00020000 there.
             put32(i, *file_.fileOffsetOfAddress(tags + 8, 4), 0x00010000);
         },
         "the tag is not"},
    };
    for (const Alteration& alteration : alterations) {
        SCOPED_TRACE(alteration.what);
        // Each case starts from a fresh copy, so changes do not add up from one to the next.
        Image altered = image_;
        alteration.apply(altered);
        module_file::Problems problems = module_file::checkReleaseModule(altered);
        // Other problems may appear beside the expected one: renaming the _mod_descrip export is
        // reported by the export check and the descriptor check alike.
        EXPECT_TRUE(mentions(problems, alteration.reported))
            << "expected a problem mentioning \"" << alteration.reported
            << "\", got:" << joined(problems);
    }
}

// Every function that starts a thread or installs a handler for the whole process is reported,
// from any DLL and delay-loaded too; the thread functions a single-threaded module may call are
// not.
TEST(WindowsModuleImports, ThreadStartsAndProcessWideHandlersAreReported) {
    const struct {
        const char* dll;
        const char* function;
        bool delayed;
        bool reported;
    } cases[] = {
        {"KERNEL32.dll", "CreateThread", false, true},
        {"KERNEL32.dll", "CreateRemoteThreadEx", false, true},
        {"msvcrt.dll", "_beginthreadex", false, true},
        {"msvcrt.dll", "_beginthread", true, true},
        {"KERNEL32.dll", "AddVectoredExceptionHandler", false, true},
        {"KERNEL32.dll", "AddVectoredContinueHandler", false, true},
        {"KERNEL32.dll", "SetUnhandledExceptionFilter", false, true},
        {"KERNEL32.dll", "QueueUserWorkItem", true, true},
        {"KERNEL32.dll", "GetCurrentThreadId", false, false},
        {"KERNEL32.dll", "TlsAlloc", false, false},
        {"KERNEL32.dll", "CreateThreadpoolWorkX", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        pe::File file;
        // The function under test comes second, after one that is not reported, so the check has
        // to look past the first entry. A default pe::File is enough because checkImports reads
        // nothing but the imports.
        file.imports.push_back({c.dll, c.delayed, 0, {"GetLastError", c.function}, {0, 0}});
        module_file::Problems problems = module_file::checkImports(file);
        // The space after the name ends the match, so a message about a longer name starting the
        // same way does not count. Comparing with c.reported tests both directions, a missing
        // report and an unwanted one.
        EXPECT_EQ(mentions(problems, std::string("imports ") + c.function + " "), c.reported)
            << joined(problems);
    }
}

// A cut-off file is reported, and never read past its end.
TEST_F(WindowsModuleFile, TruncatedFileIsReportedNotOverread) {
    // The lengths run from an empty file to one that lacks only its last byte, so the cuts fall at
    // very different depths of the parsing.
    for (size_t length :
         {size_t{0}, size_t{2}, size_t{64}, size_t{0x100}, image_.size() / 2, image_.size() - 1}) {
        SCOPED_TRACE(length);
        // The copy holds only the kept bytes, so a read beyond the cut leaves the vector instead
        // of finding the rest of the module.
        Image truncated(image_.begin(), image_.begin() + static_cast<ptrdiff_t>(length));
        EXPECT_FALSE(module_file::checkReleaseModule(truncated).empty());
    }
}

// The test build of the module exports the fault seam beside the descriptor, undecorated, and
// needs no more DLLs than the release build.
TEST_F(WindowsModuleFile, FaultBuildExportsTheSeamAndNeedsOnlySystemDlls) {
    const std::string faultsPath = siblingPath(path_, "Fennrake-faults.p");
    Image faults = readFile(faultsPath);
    ASSERT_FALSE(faults.empty()) << "cannot read " << faultsPath;
    std::string error;
    auto file = pe::parse(faults, &error);
    ASSERT_TRUE(file) << error;
    // The checks are called one by one because checkReleaseModule would report the additional
    // exports of this build.
    EXPECT_TRUE(module_file::checkHeaders(*file).empty());
    EXPECT_TRUE(module_file::checkImports(*file).empty())
        << joined(module_file::checkImports(*file));
    EXPECT_TRUE(module_file::checkDescriptor(*file).empty())
        << joined(module_file::checkDescriptor(*file));
    for (const char* name :
         {"_mod_descrip", "fennrakeSetAllocationFailure", "fennrakeAllocationCount"}) {
        bool exported = false;
        for (const pe::Export& entry : file->exports) {
            // Each name is only required to be present, so further exports do not fail this test.
            exported = exported || entry.name == name;
        }
        EXPECT_TRUE(exported) << name;
    }
    // The release check tells the two builds apart.
    EXPECT_TRUE(mentions(module_file::checkExports(*file, {"_mod_descrip"}), "exports are"));
}

}  // namespace

// Exit status for CTest's SKIP_RETURN_CODE: the program had no Windows module to read.
constexpr int kSkipped = 77;

// Without a Windows build the file checks skip; the program then reports itself skipped (once
// every test that needs no file has passed), so that a missing DLL never counts as a pass.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // A failure takes precedence: the skipped status is returned only when the run succeeded and
    // there was no path.
    if (result == 0 && windowsModulePath().empty()) {
        std::printf("no Windows module to check: skipped\n");
        return kSkipped;
    }
    return result;
}
