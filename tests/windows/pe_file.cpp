/*
 * Decodes a 64-bit Windows image from its raw bytes, without loading it, into sections, exports,
 * imports and version resources, and decodes a version resource into its strings and numbers.
 * parse checks the headers and fills the section list first, because the directory readers turn
 * image addresses (RVAs) into file offsets through that list. Reads are bounds-checked and give
 * nullopt past the end; code that dereferences one directly relies on an earlier check of the same
 * range. A malformed structure ends the parse with nullopt and a message in the caller's error
 * string, if there is one. parseVersionInfo is a separate step that takes the bytes of one version
 * resource.
 */
#include "tests/windows/pe_file.h"

#include <algorithm>

namespace pe {

std::optional<uint16_t> read16(Bytes bytes, size_t offset) {
    // The first test keeps the subtraction from wrapping. With 64 bytes, offset 62 is the last
    // that works; at 63 just one byte is left and the result is nullopt.
    if (offset > bytes.size() || bytes.size() - offset < 2) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// Joins two little-endian halves, so the bytes 50 45 00 00 give 0x00004550. If either half is out
// of range there is no result, never a partial one.
std::optional<uint32_t> read32(Bytes bytes, size_t offset) {
    auto low = read16(bytes, offset);
    auto high = read16(bytes, offset + 2);
    if (!low || !high) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(*low) | (static_cast<uint32_t>(*high) << 16);
}

std::optional<uint64_t> read64(Bytes bytes, size_t offset) {
    auto low = read32(bytes, offset);
    auto high = read32(bytes, offset + 4);
    if (!low || !high) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(*low) | (static_cast<uint64_t>(*high) << 32);
}

// The first match in table order wins, and null means the address is in no section, as with the
// headers. The larger of the two sizes counts, so with address 0x1000, virtual size 0x200 and raw
// size 0x400, RVA 0x13ff still belongs to the section.
const Section* File::sectionOf(uint32_t rva) const {
    for (const Section& section : sections) {
        uint32_t extent = std::max(section.virtualSize, section.rawSize);
        if (rva >= section.virtualAddress && rva - section.virtualAddress < extent) {
            return &section;
        }
    }
    return nullptr;
}

// Maps `size` bytes at an RVA to their place in the file, provided the whole range is stored
// there. With a section at 0x1000 whose data starts at file offset 0x400, RVA 0x1010 becomes
// 0x410.
std::optional<uint32_t> File::fileOffsetOf(uint32_t rva, uint32_t size) const {
    const Section* section = sectionOf(rva);
    if (section == nullptr) {
        return std::nullopt;
    }
    // Held in 64 bits so that adding a large size cannot wrap and slip through the checks.
    uint64_t inSection = rva - section->virtualAddress;
    if (inSection + size > section->rawSize) {
        return std::nullopt;  // past the stored data (zero-filled at load time)
    }
    uint64_t offset = section->rawOffset + inSection;
    if (offset + size > bytes.size()) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(offset);
}

// Takes an absolute address, as if the image were loaded at its preferred base. The distance from
// the base is below the 32-bit sizeOfImage, so the cast loses nothing.
std::optional<uint32_t> File::fileOffsetOfAddress(uint64_t address, uint32_t size) const {
    if (address < imageBase || address - imageBase >= sizeOfImage) {
        return std::nullopt;
    }
    return fileOffsetOf(static_cast<uint32_t>(address - imageBase), size);
}

namespace {

// Reads the NUL-terminated 8-bit text at `offset`, at most `limit` characters long.
std::optional<std::string> textAt(Bytes bytes, size_t offset, size_t limit = 4096) {
    std::string text;
    // The `<=` gives one more round after `limit` characters, so a text of exactly that length is
    // accepted if its NUL comes next. A longer text, or one cut off by the end of the file, gives
    // nullopt.
    for (size_t i = offset; i < bytes.size() && text.size() <= limit; ++i) {
        if (bytes[i] == 0) {
            return text;
        }
        text.push_back(static_cast<char>(bytes[i]));
    }
    return std::nullopt;
}

// Returns false in every case, so that a reader can report and leave in one statement. A null
// error drops the message.
bool fail(std::string* error, std::string text) {
    if (error != nullptr) {
        *error = std::move(text);
    }
    return false;
}

// An RVA of zero stands for an absent directory, which the readers accept as success with nothing
// to add.
struct DataDirectory {
    uint32_t rva = 0;
    uint32_t size = 0;
};

// Positions in the optional header's directory table, where an entry takes 8 bytes.
constexpr int kExportDirectory = 0;
constexpr int kImportDirectory = 1;
constexpr int kResourceDirectory = 2;
constexpr int kTlsDirectory = 9;
constexpr int kDelayImportDirectory = 13;
constexpr uint32_t kResourceTypeVersion = 16;

// Appends the named exports in name-table order, then the functions that have an ordinal but no
// name.
bool readExports(File& file, DataDirectory directory, std::string* error) {
    if (directory.rva == 0) {
        return true;
    }
    // Checking the 40 bytes at once is what allows the header fields below, up to the one at 36,
    // to be dereferenced without a test.
    auto table = file.fileOffsetOf(directory.rva, 40);
    if (!table) {
        return fail(error, "export directory outside the stored sections");
    }
    uint32_t base = *read32(file.bytes, *table + 16);
    uint32_t functionCount = *read32(file.bytes, *table + 20);
    uint32_t nameCount = *read32(file.bytes, *table + 24);
    // The limit also keeps the table sizes below from overflowing: 0x10000 functions times 4 bytes
    // is 0x40000.
    if (functionCount > 0x10000 || nameCount > functionCount) {
        return fail(error, "implausible export counts");
    }
    auto functions = file.fileOffsetOf(*read32(file.bytes, *table + 28), functionCount * 4);
    auto names = file.fileOffsetOf(*read32(file.bytes, *table + 32), nameCount * 4);
    auto ordinals = file.fileOffsetOf(*read32(file.bytes, *table + 36), nameCount * 2);
    if ((functionCount > 0 && !functions) || (nameCount > 0 && (!names || !ordinals))) {
        return fail(error, "export tables outside the stored sections");
    }
    std::vector<bool> named(functionCount, false);
    for (uint32_t i = 0; i < nameCount; ++i) {
        // The stored value is an index into the function table, without the base. With base 1,
        // index 0 is exported as ordinal 1.
        uint32_t index = *read16(file.bytes, *ordinals + 2 * i);
        if (index >= functionCount) {
            return fail(error, "export name refers past the function table");
        }
        // Just the first byte is checked here, as the length is not known yet; textAt then looks
        // for the NUL within the file.
        auto nameOffset = file.fileOffsetOf(*read32(file.bytes, *names + 4 * i), 1);
        auto name = nameOffset ? textAt(file.bytes, *nameOffset) : std::nullopt;
        if (!name) {
            return fail(error, "export name outside the stored sections");
        }
        named[index] = true;
        file.exports.push_back(
            {*name, base + index, *read32(file.bytes, *functions + 4 * index), *nameOffset});
    }
    for (uint32_t index = 0; index < functionCount; ++index) {
        uint32_t rva = *read32(file.bytes, *functions + 4 * index);
        // A zero RVA is a gap in the ordinal numbers, not a function.
        if (!named[index] && rva != 0) {
            file.exports.push_back({"", base + index, rva, 0});
        }
    }
    return true;
}

constexpr uint64_t kImportByOrdinal = 0x8000000000000000ull;
constexpr uint32_t kMaxImportedFunctions = 0x10000;

// The functions of one DLL: a table of 64-bit entries ended by zero, each the RVA of a 2-byte
// hint and the name, or the ordinal with the top bit set.
bool readImportedFunctions(File& file, Import& entry, uint32_t table, std::string* error) {
    // The cap ends the loop on a table without a terminator. On failure the entry may be half
    // filled, but readImports then returns before storing it.
    for (uint32_t index = 0; index < kMaxImportedFunctions; ++index) {
        auto slot = file.fileOffsetOf(table + 8 * index, 8);
        if (!slot) {
            return fail(error,
                        "import name table of " + entry.dll + " outside the stored sections");
        }
        const uint64_t value = *read64(file.bytes, *slot);
        if (value == 0) {
            return true;
        }
        if ((value & kImportByOrdinal) != 0) {
            entry.functions.push_back("#" + std::to_string(value & 0xffff));
            // Keeps this list parallel to the function names; 0 shows that an ordinal import has
            // no name in the file.
            entry.functionNameFileOffsets.push_back(0);
            continue;
        }
        auto nameOffset = file.fileOffsetOf(static_cast<uint32_t>(value) + 2, 1);
        auto name = nameOffset ? textAt(file.bytes, *nameOffset) : std::nullopt;
        // The name's RVA has to fit in 32 bits; without the second test the cast above would
        // silently drop the upper half.
        if (!name || (value >> 32) != 0) {
            return fail(error,
                        "imported function name of " + entry.dll + " outside the stored sections");
        }
        entry.functions.push_back(*name);
        entry.functionNameFileOffsets.push_back(*nameOffset);
    }
    return fail(error, "import name table of " + entry.dll + " does not end");
}

// Import descriptors are 20 bytes with the name table's RVA at 0 (the address table's at 16
// when there is none) and the DLL name's at 12; delay-load descriptors are 32 bytes with the
// DLL name at 4 and the name table at 16. Both tables end with an all-zero descriptor.
bool readImports(File& file, DataDirectory directory, bool delayed, std::string* error) {
    if (directory.rva == 0) {
        return true;
    }
    const uint32_t stride = delayed ? 32 : 20;
    const uint32_t nameField = delayed ? 4 : 12;
    // There is no count to go by: the loop stops at the all-zero descriptor or fails once the next
    // one lies outside the stored data.
    for (uint32_t index = 0;; ++index) {
        auto descriptor = file.fileOffsetOf(directory.rva + index * stride, stride);
        if (!descriptor) {
            return fail(error, "import table outside the stored sections");
        }
        bool empty =
            std::all_of(file.bytes.begin() + *descriptor, file.bytes.begin() + *descriptor + stride,
                        [](uint8_t byte) { return byte == 0; });
        if (empty) {
            return true;
        }
        auto nameOffset = file.fileOffsetOf(*read32(file.bytes, *descriptor + nameField), 1);
        auto name = nameOffset ? textAt(file.bytes, *nameOffset) : std::nullopt;
        if (!name) {
            return fail(error, "imported DLL name outside the stored sections");
        }
        Import entry{*name, delayed, *nameOffset, {}, {}};
        uint32_t table = *read32(file.bytes, *descriptor + (delayed ? 16 : 0));
        if (table == 0 && !delayed) {
            table = *read32(file.bytes, *descriptor + 16);
        }
        // When no name table is given, the DLL is still recorded, with an empty function list.
        if (table != 0 && !readImportedFunctions(file, entry, table, error)) {
            return false;
        }
        file.imports.push_back(std::move(entry));
    }
}

// The resource tree has three levels (type, name, language); offsets inside it are relative
// to the start of the resource data, with the top bit marking a subdirectory.
struct ResourceEntry {
    uint32_t id = 0;
    uint32_t offset = 0;
    bool directory = false;
};

// A directory has a 16-byte header, with the counts of named and numbered entries at 12 and 14,
// followed by 8-byte entries. Entry 1 therefore has its id at offset + 24 and its target at offset
// + 28.
std::optional<std::vector<ResourceEntry>> resourceEntries(Bytes tree, uint32_t offset) {
    auto named = read16(tree, offset + 12);
    auto numbered = read16(tree, offset + 14);
    if (!named || !numbered) {
        return std::nullopt;
    }
    std::vector<ResourceEntry> entries;
    for (uint32_t i = 0; i < uint32_t{*named} + *numbered; ++i) {
        auto id = read32(tree, offset + 16 + 8 * i);
        auto target = read32(tree, offset + 20 + 8 * i);
        if (!id || !target) {
            return std::nullopt;
        }
        // A target of 0x80000030 becomes a subdirectory at 0x30; 0x00000030 is a leaf at the same
        // place.
        entries.push_back({*id, *target & 0x7fffffffu, (*target & 0x80000000u) != 0});
    }
    return entries;
}

bool readVersionResources(File& file, DataDirectory directory, std::string* error) {
    if (directory.rva == 0) {
        return true;
    }
    auto start = file.fileOffsetOf(directory.rva, directory.size);
    if (!start) {
        return fail(error, "resource directory outside the stored sections");
    }
    // Narrowing the view makes tree offsets usable as they stand and stops reads at the
    // directory's declared size.
    Bytes tree = file.bytes.subspan(*start, directory.size);
    auto types = resourceEntries(tree, 0);
    if (!types) {
        return fail(error, "malformed resource directory");
    }
    for (const ResourceEntry& type : *types) {
        if (type.id != kResourceTypeVersion) {
            continue;
        }
        // The levels are walked by three nested loops, not by recursion, so an offset that points
        // back up the tree cannot cause an endless descent.
        auto names = type.directory ? resourceEntries(tree, type.offset) : std::nullopt;
        if (!names) {
            return fail(error, "malformed version resource directory");
        }
        for (const ResourceEntry& name : *names) {
            auto languages = name.directory ? resourceEntries(tree, name.offset) : std::nullopt;
            if (!languages) {
                return fail(error, "malformed version resource directory");
            }
            for (const ResourceEntry& language : *languages) {
                // The leaf gives the data's place as an RVA, unlike the tree's own offsets, so it
                // has to go through fileOffsetOf.
                auto dataRva = read32(tree, language.offset);
                auto dataSize = read32(tree, language.offset + 4);
                auto data = dataRva && dataSize && !language.directory
                                ? file.fileOffsetOf(*dataRva, *dataSize)
                                : std::nullopt;
                if (!data) {
                    return fail(error, "version resource data outside the stored sections");
                }
                file.versionResources.push_back({name.id, language.id, *data, *dataSize});
            }
        }
    }
    return true;
}

// A COFF symbol table (kept in builds with debug information) lies after the sections: 18-byte
// symbols followed by a string table that starts with its own 32-bit size.
bool symbolTableFits(Bytes bytes, uint32_t coff) {
    uint32_t symbols = *read32(bytes, coff + 8);
    uint32_t symbolCount = *read32(bytes, coff + 12);
    if (symbols == 0) {
        return true;
    }
    uint64_t strings = uint64_t{symbols} + uint64_t{symbolCount} * 18;
    if (strings > bytes.size()) {
        return false;
    }
    auto stringsSize = read32(bytes, static_cast<size_t>(strings));
    return stringsSize && strings + *stringsSize <= bytes.size();
}

}  // namespace

// Gives nullopt when the address is outside the image or has no stored byte, and when textAt finds
// no NUL within its limit.
std::optional<std::string> File::textAtAddress(uint64_t address) const {
    auto offset = fileOffsetOfAddress(address, 1);
    return offset ? textAt(bytes, *offset) : std::nullopt;
}

std::optional<File> parse(Bytes bytes, std::string* error) {
    File file;
    file.bytes = bytes;
    // 64 bytes are the least that hold the 4-byte field at 0x3c, which is read next without a
    // test.
    if (bytes.size() < 64 || bytes[0] != 'M' || bytes[1] != 'Z') {
        fail(error, "no MZ header");
        return std::nullopt;
    }
    uint32_t pe = *read32(bytes, 0x3c);
    auto signature = read32(bytes, pe);
    if (!signature || *signature != 0x00004550u) {
        fail(error, "no PE signature");
        return std::nullopt;
    }
    const uint32_t coff = pe + 4;
    auto sectionCount = read16(bytes, coff + 2);
    auto optionalSize = read16(bytes, coff + 16);
    const uint32_t optional = coff + 20;
    // This field follows the 20-byte COFF header, so once it reads, the header fields before it
    // can be dereferenced directly.
    auto magic = read16(bytes, optional);
    if (!sectionCount || !optionalSize || !magic) {
        fail(error, "truncated headers");
        return std::nullopt;
    }
    // The offsets used below (24, 56, 108 and 112) belong to the 64-bit layout; a 32-bit image
    // places several of these fields elsewhere.
    if (*magic != kMagicPe32Plus) {
        fail(error, "not a PE32+ (64-bit) image");
        return std::nullopt;
    }
    file.machineOffset = coff;
    file.characteristicsOffset = coff + 18;
    file.machine = *read16(bytes, coff);
    file.characteristics = *read16(bytes, coff + 18);
    auto imageBase = read64(bytes, optional + 24);
    auto sizeOfImage = read32(bytes, optional + 56);
    auto directoryCount = read32(bytes, optional + 108);
    if (!imageBase || !sizeOfImage || !directoryCount) {
        fail(error, "truncated optional header");
        return std::nullopt;
    }
    file.imageBase = *imageBase;
    file.sizeOfImage = *sizeOfImage;
    // An entry counts if it is within both the declared number and the declared header size;
    // otherwise it comes back as zeros, meaning absent. Index 9 needs an optional header of at
    // least 112 + 80 = 192 bytes.
    auto directory = [&](int index) {
        DataDirectory entry;
        if (static_cast<uint32_t>(index) < *directoryCount &&
            112u + 8u * (index + 1) <= *optionalSize) {
            entry.rva = read32(bytes, optional + 112 + 8 * index).value_or(0);
            entry.size = read32(bytes, optional + 116 + 8 * index).value_or(0);
        }
        return entry;
    };
    // The sections start where the header's declared size ends, so that size must be used and not
    // a fixed one.
    const uint32_t sectionTable = optional + *optionalSize;
    for (uint32_t i = 0; i < *sectionCount; ++i) {
        const uint32_t header = sectionTable + 40 * i;
        // The last field of the 40-byte header is read first; if it is there, the name and the
        // fields before it are too.
        auto characteristics = read32(bytes, header + 36);
        if (!characteristics) {
            fail(error, "truncated section table");
            return std::nullopt;
        }
        Section section;
        // A name of the full 8 characters has no NUL, hence the count as well.
        for (uint32_t c = 0; c < 8 && bytes[header + c] != 0; ++c) {
            section.name.push_back(static_cast<char>(bytes[header + c]));
        }
        section.virtualSize = *read32(bytes, header + 8);
        section.virtualAddress = *read32(bytes, header + 12);
        section.rawSize = *read32(bytes, header + 16);
        section.rawOffset = *read32(bytes, header + 20);
        section.characteristics = *characteristics;
        if (uint64_t{section.rawOffset} + section.rawSize > bytes.size()) {
            fail(error, "section " + section.name + " extends past the end of the file");
            return std::nullopt;
        }
        file.sections.push_back(section);
    }
    if (!symbolTableFits(bytes, coff)) {
        fail(error, "the symbol table extends past the end of the file");
        return std::nullopt;
    }
    const DataDirectory tls = directory(kTlsDirectory);
    file.tlsDirectoryRva = tls.rva;
    file.tlsDirectorySize = tls.size;
    // The same condition as in `directory`. The offset is set whenever the slot exists, even if
    // the slot holds zeros, so it does not by itself mean that the image has a TLS directory.
    if (*directoryCount > static_cast<uint32_t>(kTlsDirectory) &&
        112u + 8u * (kTlsDirectory + 1) <= *optionalSize) {
        file.tlsDirectoryEntryOffset = optional + 112 + 8 * kTlsDirectory;
    }
    // These need the finished section list. Evaluation stops at the first failure, so the message
    // describes that one.
    if (!readExports(file, directory(kExportDirectory), error) ||
        !readImports(file, directory(kImportDirectory), false, error) ||
        !readImports(file, directory(kDelayImportDirectory), true, error) ||
        !readVersionResources(file, directory(kResourceDirectory), error)) {
        return std::nullopt;
    }
    return file;
}

namespace {

// One node of the version tree: length, value length, type (1: text), UTF-16 key, value and
// children, each part starting on a 4-byte boundary of the resource data.
struct VersionNode {
    std::string key;
    uint16_t type = 0;
    // Counted from the start of the resource data, not from the node.
    size_t valueOffset = 0;
    size_t valueSize = 0;
    std::vector<VersionNode> children;
};

size_t alignFour(size_t offset) {
    // Rounds up to a multiple of four: 38 becomes 40, and 40 stays 40.
    return (offset + 3) & ~size_t{3};
}

// Reads UTF-16 text from `offset` up to a NUL (or `end`); sets `next` past the NUL.
std::optional<std::string> utf16At(Bytes data, size_t offset, size_t end, size_t* next) {
    std::string text;
    for (size_t at = offset; at + 2 <= end; at += 2) {
        uint16_t unit = *read16(data, at);
        if (unit == 0) {
            if (next != nullptr) {
                *next = at + 2;
            }
            return text;
        }
        // One character per UTF-16 unit, with `?` for anything beyond ASCII, so Japanese text
        // keeps its length in units but not its content.
        text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    return std::nullopt;
}

std::optional<VersionNode> versionNode(Bytes data, size_t offset, size_t limit, int depth) {
    auto length = read16(data, offset);
    auto valueLength = read16(data, offset + 2);
    auto type = read16(data, offset + 4);
    // `limit` is the parent's end, so a child cannot reach past its parent. The minimum length of
    // 6 covers the three fields just read and ensures that the child loop moves forward. The depth
    // limit bounds the recursion.
    if (!length || !valueLength || !type || *length < 6 || offset + *length > limit || depth > 4) {
        return std::nullopt;
    }
    const size_t end = offset + *length;
    VersionNode node;
    node.type = *type;
    size_t afterKey = 0;
    auto key = utf16At(data, offset + 6, end, &afterKey);
    if (!key) {
        return std::nullopt;
    }
    node.key = *key;
    node.valueOffset = alignFour(afterKey);
    // Text values give their length in UTF-16 units, others in bytes: a length of 8 means 16 bytes
    // for type 1.
    node.valueSize = node.type == 1 ? size_t{*valueLength} * 2 : *valueLength;
    if (node.valueOffset + node.valueSize > end) {
        return std::nullopt;
    }
    for (size_t child = alignFour(node.valueOffset + node.valueSize); child < end;) {
        auto parsed = versionNode(data, child, end, depth + 1);
        if (!parsed) {
            return std::nullopt;
        }
        // The child was parsed from this same length, so the read cannot fail. The padding between
        // children is not part of the length, hence the alignment after adding it.
        size_t childLength = *read16(data, child);
        node.children.push_back(std::move(*parsed));
        child = alignFour(child + childLength);
    }
    return node;
}

}  // namespace

// Expects the bytes of one version resource, starting at its root node. Offsets in the result are
// relative to these bytes, not to the image file.
std::optional<VersionInfo> parseVersionInfo(Bytes data, std::string* error) {
    auto root = versionNode(data, 0, data.size(), 0);
    if (!root || root->key != "VS_VERSION_INFO") {
        fail(error, "malformed VS_VERSIONINFO tree");
        return std::nullopt;
    }
    VersionInfo info;
    // 52 bytes is the size of VS_FIXEDFILEINFO. With a shorter value the fixed part is left unset,
    // and the strings are still read.
    if (root->valueSize >= 52) {
        const size_t at = root->valueOffset;
        info.fixedOffset = static_cast<uint32_t>(at);
        // Offsets 8 and 12 hold the two halves of the file version, 16 and 20 those of the product
        // version.
        info.fixed =
            FixedVersion{*read32(data, at),      *read32(data, at + 8),  *read32(data, at + 12),
                         *read32(data, at + 16), *read32(data, at + 20), *read32(data, at + 36)};
    }
    for (const VersionNode& block : root->children) {
        if (block.key == "StringFileInfo") {
            for (const VersionNode& table : block.children) {
                StringTable strings{table.key, {}};
                for (const VersionNode& entry : table.children) {
                    // Limits the search for the NUL to this value, so text from the next entry
                    // cannot run into it.
                    size_t end = entry.valueOffset + entry.valueSize;
                    auto value = entry.valueSize == 0
                                     ? std::optional<std::string>("")
                                     : utf16At(data, entry.valueOffset, end, nullptr);
                    // A value that fills its whole field without a NUL is still a value.
                    if (!value) {
                        value = std::string();
                        for (size_t at = entry.valueOffset; at + 2 <= end; at += 2) {
                            uint16_t unit = *read16(data, at);
                            value->push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
                        }
                    }
                    strings.strings.emplace_back(entry.key, *value);
                }
                info.stringTables.push_back(std::move(strings));
            }
        } else if (block.key == "VarFileInfo") {
            for (const VersionNode& var : block.children) {
                if (var.key != "Translation") {
                    continue;
                }
                info.translationOffset = static_cast<uint32_t>(var.valueOffset);
                // Each pair is a 16-bit language followed by a 16-bit code page. Bytes left over
                // after the last whole pair are ignored: 6 bytes give one pair.
                for (size_t at = var.valueOffset; at + 4 <= var.valueOffset + var.valueSize;
                     at += 4) {
                    info.translations.emplace_back(*read16(data, at), *read16(data, at + 2));
                }
            }
        }
    }
    return info;
}

}  // namespace pe
