// A small reader of 64-bit Windows module files (PE32+), enough to check what Layout reads
// from Fennrake.p without any external tool: headers, sections, exports, imports and the
// version resource. Every read is bounds-checked; a malformed file yields an error text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pe {

using Bytes = std::span<const uint8_t>;

struct Section {
    std::string name;
    uint32_t virtualAddress = 0;
    uint32_t virtualSize = 0;
    uint32_t rawOffset = 0;
    uint32_t rawSize = 0;
    uint32_t characteristics = 0;
};

// One exported entry. By-ordinal-only exports have an empty name.
struct Export {
    std::string name;
    uint32_t ordinal = 0;
    uint32_t rva = 0;
    uint32_t nameFileOffset = 0;  // where the name's text lies in the file (0 when unnamed)
};

// One DLL the module imports from, through the import table or the delay-load table, with
// the functions taken from it: by name, or "#N" for one imported by ordinal N.
struct Import {
    std::string dll;
    bool delayed = false;
    uint32_t nameFileOffset = 0;
    std::vector<std::string> functions;
    std::vector<uint32_t> functionNameFileOffsets;  // of each named function's text (0: ordinal)
};

// One RT_VERSION entry of the resource tree, with the place of its data in the file.
struct VersionResource {
    uint32_t id = 0;
    uint32_t language = 0;
    uint32_t fileOffset = 0;
    uint32_t size = 0;
};

constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kCharacteristicDll = 0x2000;
constexpr uint16_t kMagicPe32Plus = 0x20b;
constexpr uint32_t kSectionExecutable = 0x20000000;

struct File {
    Bytes bytes;
    uint16_t machine = 0;
    uint16_t characteristics = 0;
    uint64_t imageBase = 0;
    uint32_t sizeOfImage = 0;
    std::vector<Section> sections;
    std::vector<Export> exports;
    std::vector<Import> imports;
    std::vector<VersionResource> versionResources;
    // The thread-local storage directory (data directory 9): zero when the image has none.
    uint32_t tlsDirectoryRva = 0;
    uint32_t tlsDirectorySize = 0;
    uint32_t tlsDirectoryEntryOffset = 0;  // file offset of the directory's entry, for tests
    // File offsets of the two header fields, so that tests can alter them.
    uint32_t machineOffset = 0;
    uint32_t characteristicsOffset = 0;

    // The section that holds the relative virtual address, or null.
    const Section* sectionOf(uint32_t rva) const;
    // The file offset of `size` bytes at `rva` when all of them are stored in the file.
    std::optional<uint32_t> fileOffsetOf(uint32_t rva, uint32_t size) const;
    // The same for an absolute address at the preferred image base (as pointers are stored in
    // the file before the loader relocates them).
    std::optional<uint32_t> fileOffsetOfAddress(uint64_t address, uint32_t size) const;
    // The NUL-terminated text at the address, or nothing when it leaves the stored data.
    std::optional<std::string> textAtAddress(uint64_t address) const;
};

// Parses the headers, sections, export, import and delay-import tables and locates the version
// resources. Returns nothing and sets `error` when the file is not a well-formed PE32+ image.
std::optional<File> parse(Bytes bytes, std::string* error);

// Little-endian reads inside `bytes`; nothing when the field leaves it.
std::optional<uint16_t> read16(Bytes bytes, size_t offset);
std::optional<uint32_t> read32(Bytes bytes, size_t offset);
std::optional<uint64_t> read64(Bytes bytes, size_t offset);

// The contents of a VS_VERSIONINFO resource.
struct FixedVersion {
    uint32_t signature = 0;
    uint32_t fileVersionMs = 0;
    uint32_t fileVersionLs = 0;
    uint32_t productVersionMs = 0;
    uint32_t productVersionLs = 0;
    uint32_t fileType = 0;
};

struct StringTable {
    std::string key;  // language and code page in hex, e.g. "041103a4"
    std::vector<std::pair<std::string, std::string>> strings;
};

struct VersionInfo {
    std::optional<FixedVersion> fixed;
    uint32_t fixedOffset = 0;  // of the fixed block inside the resource data
    std::vector<StringTable> stringTables;
    std::vector<std::pair<uint16_t, uint16_t>> translations;  // language, code page
    uint32_t translationOffset = 0;                           // inside the resource data
};

// Parses the VS_VERSIONINFO tree of one version resource's data. Texts are UTF-16 in the file;
// they are returned with every character above 0x7F replaced by '?'.
std::optional<VersionInfo> parseVersionInfo(Bytes data, std::string* error);

}  // namespace pe
