/*
 * Reads a Windows module image and lists, in readable lines, where it departs from the expected
 * module. checkReleaseModule parses the bytes into one pe::File, hands it to the separate checks
 * and joins their lists; the checks share no state, so a failure in one does not hide the others.
 * Headers, exports, imports and thread-local storage are judged from fields already parsed, while
 * the version and descriptor checks go back to the raw bytes. The descriptor check follows
 * pointers from the export to the record, the server table and the tag list, locating each block
 * before it reads the fields.
 */
#include "tests/windows/module_file_check.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>

namespace module_file {
namespace {

std::string hex(uint64_t value) {
    // The longest result is "0x", sixteen digits and the terminator, 19 bytes, so the text is not
    // cut short.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

std::string lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char above 0x7f can become.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The system DLLs a module may need on any Windows that runs Layout: the MinGW runtime DLLs
// (libstdc++, libgcc_s, libwinpthread) are not among them, as Layout's folder has none.
bool isAllowedImport(const std::string& dll) {
    // Windows ignores case in DLL names, and import tables spell them in different ways, so
    // "KERNEL32.dll" has to match too.
    const std::string name = lower(dll);
    // The prefix has 15 characters and ".dll" has 4, so a size above 19 demands at least one
    // character between them: "api-ms-win-crt-.dll" is refused. The size test also comes before
    // substr, which keeps name.size() - 4 from wrapping.
    return name == "kernel32.dll" || name == "user32.dll" || name == "msvcrt.dll" ||
           (name.rfind("api-ms-win-crt-", 0) == 0 && name.size() > 19 &&
            name.substr(name.size() - 4) == ".dll");
}

// Functions that start threads, or install exception handlers that every thread of the
// process passes through.
bool isProcessWideFunction(const std::string& function) {
    static const char* const names[] = {
        "CreateThread",
        "CreateRemoteThread",
        "CreateRemoteThreadEx",
        "_beginthread",
        "_beginthreadex",
        "CreateThreadpoolWork",
        "QueueUserWorkItem",
        "AddVectoredExceptionHandler",
        "AddVectoredContinueHandler",
        "SetUnhandledExceptionFilter",
    };
    // Compares whole names, case included, so a longer name that merely begins like one of these
    // is not matched.
    return std::find(std::begin(names), std::end(names), function) != std::end(names);
}

bool isExecutable(const pe::File& file, uint64_t address) {
    // The lower bound is tested first because the unsigned subtraction would wrap for an address
    // below the image base. The upper bound then keeps the difference within the image, so the
    // cast to 32 bits below loses nothing.
    if (address < file.imageBase || address - file.imageBase >= file.sizeOfImage) {
        return false;
    }
    // An address in the image may still belong to no section; that yields null and counts as not
    // executable.
    const pe::Section* section = file.sectionOf(static_cast<uint32_t>(address - file.imageBase));
    return section != nullptr && (section->characteristics & pe::kSectionExecutable) != 0;
}

constexpr uint32_t kFixedSignature = 0xfeef04bd;
constexpr uint32_t kFileTypeDll = 2;
constexpr uint32_t kJapanese = 0x0411;
// 932 is 0x03a4, so kJapanese and this code page are the same pair that the string table key
// 041103a4 writes in hex.
constexpr uint16_t kShiftJisCodePage = 932;

void checkFixedVersion(const pe::FixedVersion& fixed, Problems& problems) {
    if (fixed.signature != kFixedSignature) {
        problems.push_back("fixed version block signature is " + hex(fixed.signature));
    }
    // 0.1.3.0 and 1.0.0.0, each as two 32-bit words of two 16-bit parts.
    if (fixed.fileVersionMs != 0x00000001 || fixed.fileVersionLs != 0x00030000) {
        problems.push_back("fixed file version is " + hex(fixed.fileVersionMs) + " " +
                           hex(fixed.fileVersionLs) + ", expected 0.1.3.0");
    }
    if (fixed.productVersionMs != 0x00010000 || fixed.productVersionLs != 0) {
        problems.push_back("fixed product version is " + hex(fixed.productVersionMs) + " " +
                           hex(fixed.productVersionLs) + ", expected 1.0.0.0");
    }
    if (fixed.fileType != kFileTypeDll) {
        problems.push_back("fixed file type is " + hex(fixed.fileType) + ", expected a DLL");
    }
}

void checkStrings(const pe::VersionInfo& info, Problems& problems) {
    // A wrong key or an extra table is reported without stopping, so the strings of the first
    // table are still compared below.
    if (info.stringTables.size() != 1 || info.stringTables[0].key != "041103a4") {
        std::string keys;
        for (const pe::StringTable& table : info.stringTables) {
            keys += " " + table.key;
        }
        problems.push_back("string tables are {" + keys + " }, expected { 041103a4 }");
        // With no table at all, stringTables[0] below would read past the end of the vector.
        if (info.stringTables.empty()) {
            return;
        }
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"FileVersion", "0.1.3.0"},
        {"FileDescription", "Lightwave3D Plugin"},
        {"OriginalFilename", "Fennrake.dll"},
    };
    const auto& strings = info.stringTables[0].strings;
    // Only the strings listed here are compared; other entries in the table are not reported. If a
    // key occurs twice, its first entry is the one judged.
    for (const auto& wanted : expected) {
        const std::string& key = wanted.first;
        const std::string& value = wanted.second;
        auto found = std::find_if(strings.begin(), strings.end(),
                                  [&](const auto& entry) { return entry.first == key; });
        if (found == strings.end()) {
            problems.push_back("version string " + key + " is missing");
        } else if (found->second != value) {
            problems.push_back("version string " + key + " is \"" + found->second +
                               "\", expected \"" + value + "\"");
        }
    }
}

void checkTranslations(const pe::VersionInfo& info, Problems& problems) {
    const std::vector<std::pair<uint16_t, uint16_t>> expected = {{kJapanese, kShiftJisCodePage}};
    // Compares the whole list, so a missing pair, an additional pair or a different value is
    // reported alike.
    if (info.translations != expected) {
        std::string found;
        for (const auto& [language, codePage] : info.translations) {
            found += " " + hex(language) + "/" + std::to_string(codePage);
        }
        problems.push_back("translations are {" + found + " }, expected { 0x411/932 }");
    }
}

// Reads `size` bytes at an absolute address, or records why it cannot.
std::optional<uint32_t> locate(const pe::File& file, uint64_t address, uint32_t size,
                               const std::string& what, Problems& problems) {
    // Only the offset is returned, and the callers read the bytes themselves. They dereference
    // those reads without a test, so `size` must cover all the fields they go on to read.
    auto offset = file.fileOffsetOfAddress(address, size);
    if (!offset) {
        problems.push_back(what + " at " + hex(address) + " is not stored in the image");
    }
    return offset;
}

void checkTagList(const pe::File& file, uint64_t tags, Problems& problems) {
    // 32 bytes hold two entries of 16: the tag, with a text pointer at 0, a code at 8 and a zero
    // word at 12, then the entry that ends the list.
    auto offset = locate(file, tags, 32, "tag list", problems);
    if (!offset) {
        return;
    }
    auto text = file.textAtAddress(*pe::read64(file.bytes, *offset));
    // Comparing with an optional makes an unreadable text pointer count as a mismatch instead of
    // dereferencing an empty result.
    if (text != std::optional<std::string>("Brimvale") ||
        *pe::read32(file.bytes, *offset + 8) != 0x00020000u ||
        *pe::read32(file.bytes, *offset + 12) != 0) {
        problems.push_back("the tag is not {\"Brimvale\", 0x20000}");
    }
    if (*pe::read64(file.bytes, *offset + 16) != 0 || *pe::read64(file.bytes, *offset + 24) != 0) {
        problems.push_back("the tag list does not end after its one tag");
    }
}

void checkServerTable(const pe::File& file, uint64_t servers, Problems& problems) {
    const auto& names = serverNames();
    const uint32_t recordSize = 32;
    // The terminator is located together with the records: eleven names give 12 * 32 = 384 bytes.
    // This one lookup covers all the record offsets computed below, so they need no lookup of
    // their own.
    auto table = locate(file, servers, recordSize * static_cast<uint32_t>(names.size() + 1),
                        "server table", problems);
    if (!table) {
        return;
    }
    // The first record's tag pointer is the reference for the others. Its own comparison in the
    // loop therefore holds by definition, and the list it points to is checked once at the end.
    const uint64_t sharedTags = *pe::read64(file.bytes, *table + 24);
    for (size_t i = 0; i < names.size(); ++i) {
        // A record is four 64-bit pointers: class at 0, name at 8, activation at 16 and tag list
        // at 24.
        const uint32_t record = *table + recordSize * static_cast<uint32_t>(i);
        // Messages count from 1, so index 3 is reported as "server 4".
        const std::string where = "server " + std::to_string(i + 1);
        auto serverClass = file.textAtAddress(*pe::read64(file.bytes, record));
        auto name = file.textAtAddress(*pe::read64(file.bytes, record + 8));
        if (serverClass != std::optional<std::string>("LayoutGeneric")) {
            problems.push_back(where + ": class is not \"LayoutGeneric\"");
        }
        if (name != std::optional<std::string>(names[i])) {
            // A name that cannot be read is shown as "?".
            problems.push_back(where + ": name is \"" + name.value_or("?") + "\", expected \"" +
                               names[i] + "\"");
        }
        if (!isExecutable(file, *pe::read64(file.bytes, record + 16))) {
            problems.push_back(where + ": activation does not point into code");
        }
        if (*pe::read64(file.bytes, record + 24) != sharedTags) {
            problems.push_back(where + ": does not share the tag list of the first server");
        }
    }
    const uint32_t terminator = *table + recordSize * static_cast<uint32_t>(names.size());
    // Reads the terminator as four 64-bit words and stops at the first nonzero one, so a table
    // that runs on gives one problem and not up to four.
    for (uint32_t field = 0; field < recordSize; field += 8) {
        if (*pe::read64(file.bytes, terminator + field) != 0) {
            problems.push_back("the server table does not end with an all-zero record after " +
                               std::to_string(names.size()) + " servers");
            break;
        }
    }
    checkTagList(file, sharedTags, problems);
}

}  // namespace

// The order and number of these names define the expected table: checkServerTable compares record
// i with name i and looks for the terminator right after the last one. Adding a name moves that
// terminator by 32 bytes. The list is built on first use and lives until the program ends, so
// callers may keep the reference.
const std::vector<std::string>& serverNames() {
    static const std::vector<std::string> names = {
        "Tallimorph",       "Reset_Position", "Reset_Rotation",  "Reset_Scalling",
        "Reset_Rotate(HB)", "Reset_Init_Pos", "Reset_Init_Rot",  "Reset_Init_Scl",
        "Limits_Copy",      "Limits_Pair",    "Limits_PairFind",
    };
    return names;
}

Problems checkHeaders(const pe::File& file) {
    Problems problems;
    if (file.machine != pe::kMachineAmd64) {
        problems.push_back("machine is " + hex(file.machine) + ", expected 0x8664 (x86-64)");
    }
    if ((file.characteristics & pe::kCharacteristicDll) == 0) {
        problems.push_back("the image is not a DLL (characteristics " + hex(file.characteristics) +
                           ")");
    }
    return problems;
}

Problems checkExports(const pe::File& file, const std::vector<std::string>& expected) {
    Problems problems;
    std::vector<std::string> found;
    for (const pe::Export& entry : file.exports) {
        if (entry.name.empty()) {
            // An export without a name has nothing to compare, so it gets its own problem and
            // stays out of the list below.
            problems.push_back("export by ordinal only: " + std::to_string(entry.ordinal));
        } else {
            found.push_back(entry.name);
        }
    }
    std::vector<std::string> wanted = expected;
    // Both lists are sorted so that order does not matter. Duplicates still do, because the
    // vectors are compared element by element.
    std::sort(found.begin(), found.end());
    std::sort(wanted.begin(), wanted.end());
    if (found != wanted) {
        std::string list;
        for (const std::string& name : found) {
            list += " " + name;
        }
        std::string wantedList;
        for (const std::string& name : wanted) {
            wantedList += " " + name;
        }
        problems.push_back("exports are {" + list + " }, expected {" + wantedList + " }");
    }
    return problems;
}

Problems checkImports(const pe::File& file) {
    Problems problems;
    for (const pe::Import& entry : file.imports) {
        if (!isAllowedImport(entry.dll)) {
            problems.push_back(std::string(entry.delayed ? "delay-loaded " : "") + "import from " +
                               entry.dll +
                               " (only KERNEL32, USER32 and the C runtime are allowed)");
        }
        // The functions are examined even when the DLL is allowed: msvcrt.dll passes above, yet
        // _beginthreadex from it is reported here.
        for (const std::string& function : entry.functions) {
            if (isProcessWideFunction(function)) {
                problems.push_back("imports " + function + " from " + entry.dll +
                                   " (the module starts no thread and installs no handler)");
            }
        }
    }
    return problems;
}

Problems checkThreadLocalStorage(const pe::File& file) {
    // Either value being nonzero is enough for a report, so a half-filled directory entry does not
    // pass as absent.
    if (file.tlsDirectoryRva == 0 && file.tlsDirectorySize == 0) {
        return {};
    }
    return {"the module has a thread-local storage directory at rva " + hex(file.tlsDirectoryRva) +
            " (its callbacks would run on every thread)"};
}

Problems checkVersionResource(const pe::File& file) {
    Problems problems;
    if (file.versionResources.size() != 1) {
        problems.push_back("the module has " + std::to_string(file.versionResources.size()) +
                           " version resources, expected 1");
        // With several resources the first is still examined, but with none there is no element to
        // read.
        if (file.versionResources.empty()) {
            return problems;
        }
    }
    const pe::VersionResource& resource = file.versionResources[0];
    if (resource.language != kJapanese) {
        problems.push_back("the version resource's language is " + hex(resource.language) +
                           ", expected 0x411 (Japanese)");
    }
    std::string error;
    auto info =
        pe::parseVersionInfo(file.bytes.subspan(resource.fileOffset, resource.size), &error);
    if (!info) {
        problems.push_back("version resource: " + error);
        return problems;
    }
    if (!info->fixed) {
        problems.push_back("the version resource has no fixed version block");
    } else {
        checkFixedVersion(*info->fixed, problems);
    }
    checkStrings(*info, problems);
    checkTranslations(*info, problems);
    return problems;
}

Problems checkDescriptor(const pe::File& file) {
    Problems problems;
    // Looks the export up by name, so this check also works on a module that has further exports.
    auto entry = std::find_if(file.exports.begin(), file.exports.end(),
                              [](const pe::Export& e) { return e.name == "_mod_descrip"; });
    if (entry == file.exports.end()) {
        problems.push_back("no _mod_descrip export");
        return problems;
    }
    // The record is 40 bytes: four 32-bit fields, then pointers to startup at 16, shutdown at 24
    // and the server table at 32. Locating all 40 at once is what permits the unchecked reads
    // below.
    auto record = file.fileOffsetOf(entry->rva, 40);
    if (!record) {
        problems.push_back("_mod_descrip at rva " + hex(entry->rva) +
                           " is not stored in the image");
        return problems;
    }
    const uint32_t expected[4] = {0x04121994u, 3u, 0x300u, 0u};
    const char* const fields[4] = {"syncValue", "descriptorVersion", "machineCode", "padding"};
    for (int i = 0; i < 4; ++i) {
        uint32_t value = *pe::read32(file.bytes, *record + 4 * i);
        if (value != expected[i]) {
            problems.push_back(std::string("descriptor ") + fields[i] + " is " + hex(value) +
                               ", expected " + hex(expected[i]));
        }
    }
    if (!isExecutable(file, *pe::read64(file.bytes, *record + 16)) ||
        !isExecutable(file, *pe::read64(file.bytes, *record + 24))) {
        problems.push_back("descriptor startup or shutdown does not point into code");
    }
    const uint64_t servers = *pe::read64(file.bytes, *record + 32);
    // A pointer outside the image gets its own message here. One that is inside but has no stored
    // bytes is left to checkServerTable, which reports it through locate.
    if (servers < file.imageBase || servers - file.imageBase >= file.sizeOfImage) {
        problems.push_back("descriptor servers pointer " + hex(servers) + " is outside the image");
        return problems;
    }
    checkServerTable(file, servers, problems);
    return problems;
}

Problems checkReleaseModule(pe::Bytes bytes) {
    std::string error;
    auto file = pe::parse(bytes, &error);
    // Without a parsed file no check has anything to work on, so the parse error is the only
    // problem returned.
    if (!file) {
        return {"not a readable PE32+ file: " + error};
    }
    Problems problems;
    // The braced list runs all the checks, from left to right, before the loop starts, so the
    // problems come out in this order.
    for (Problems part :
         {checkHeaders(*file), checkExports(*file, {"_mod_descrip"}), checkImports(*file),
          checkThreadLocalStorage(*file), checkVersionResource(*file), checkDescriptor(*file)}) {
        problems.insert(problems.end(), part.begin(), part.end());
    }
    return problems;
}

}  // namespace module_file
