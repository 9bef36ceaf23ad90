// The built module file read exactly as the host reads it: the exported descriptor, the server
// table with its terminator, the shared tag list, and which of the plug-in's names are exported.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifdef __linux__
#include <elf.h>

#include <fstream>
#include <iterator>
#include <set>
#endif

#include "module/host_contract.h"
#include "sim/host.h"
#include "sim/scene.h"

namespace {

// Returns null after recording a failure, so each test asserts the result before using it. The
// descriptor and its tables lie in the loaded module, so a test holds the returned pointer for as
// long as it reads them.
std::unique_ptr<sim::Module> loadModule(const std::string& path) {
    std::string error;
    std::unique_ptr<sim::Module> module = sim::Module::load(path, &error);
    EXPECT_NE(module, nullptr) << path << ": " << error;
    return module;
}

// Looks at raw bytes, padding included, so a record counts as a terminator only when no field and
// no gap holds anything.
bool allZero(const void* record, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(record);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

TEST(ModuleDescriptor, HeaderFieldsAndEntryPoints) {
    const auto module = loadModule(sim::defaultModulePath());
    ASSERT_NE(module, nullptr);
    const ModuleDescriptor* d = module->descriptor();
    ASSERT_NE(d, nullptr);
    // The same address, not just equal content: the host reads the exported object in place.
    EXPECT_EQ(d, module->symbol("_mod_descrip"));
    unsigned char bytes[16];
    // Copying the raw bytes checks field offsets and byte order as well as values: 0x04121994 has
    // to lie in memory as 94 19 12 04, and 0x300 as 00 03 00 00.
    std::memcpy(bytes, d, sizeof bytes);
    const unsigned char expected[16] = {0x94, 0x19, 0x12, 0x04, 3, 0, 0, 0,
                                        0x00, 0x03, 0,    0,    0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0)
        << "sync 0x04121994, version 3, machine 0x300, padding 0, little-endian";
    ASSERT_NE(d->startup, nullptr);
    ASSERT_NE(d->shutdown, nullptr);
    EXPECT_EQ(d->startup(), 4u);
    // shutdown is given the value startup returned, and the second startup must return that value
    // again.
    d->shutdown(4);
    EXPECT_EQ(d->startup(), 4u) << "startup can be called again after shutdown";
}

TEST(ModuleDescriptor, ElevenLayoutGenericServersSharingOneTagList) {
    const auto module = loadModule(sim::defaultModulePath());
    ASSERT_NE(module, nullptr);
    const std::vector<std::string> names = {"Tallimorph",     "Reset_Position",   "Reset_Rotation",
                                            "Reset_Scalling", "Reset_Rotate(HB)", "Reset_Init_Pos",
                                            "Reset_Init_Rot", "Reset_Init_Scl",   "Limits_Copy",
                                            "Limits_Pair",    "Limits_PairFind"};
    const ServerRecord* servers = module->descriptor()->servers;
    ASSERT_NE(servers, nullptr);
    std::vector<std::string> found;
    const ServerRecord* r = servers;
    // The count limits the walk if no terminator turns up: after a twelfth record the loop stops,
    // and the comparison with the eleven names fails instead of the walk running on. After a
    // normal end, r points at the terminator, which is checked below.
    for (; !allZero(r, sizeof *r) && found.size() <= names.size(); ++r) {
        ASSERT_NE(r->serverClass, nullptr);
        ASSERT_NE(r->serverName, nullptr);
        EXPECT_STREQ(r->serverClass, "LayoutGeneric");
        EXPECT_NE(r->activate, nullptr) << r->serverName;
        // Compares pointers, so a second list with equal content would fail.
        EXPECT_EQ(r->tags, servers[0].tags) << r->serverName << ": the same tag list";
        found.push_back(r->serverName);
    }
    EXPECT_EQ(found, names);
    EXPECT_TRUE(allZero(r, sizeof *r)) << "the table ends in an all-zero record";

    const ServerTag* tags = servers[0].tags;
    ASSERT_NE(tags, nullptr);
    ASSERT_NE(tags[0].text, nullptr);
    EXPECT_STREQ(tags[0].text, "Brimvale");
    EXPECT_EQ(tags[0].code, 0x00020000u);
    EXPECT_EQ(tags[0].padding, 0u);
    EXPECT_TRUE(allZero(&tags[1], sizeof tags[1])) << "one tag, then the all-zero record";

    // server() finds every name through the same walk, and nothing past the terminator.
    for (const std::string& name : names) {
        ASSERT_NE(module->server(name), nullptr) << name;
        EXPECT_EQ(module->server(name)->serverName, name);
    }
    // The table spells this name with a double l, so the lookup has to match exactly and not
    // settle for a near name.
    EXPECT_EQ(module->server("Reset_Scaling"), nullptr);
    EXPECT_EQ(module->server(""), nullptr);
}

TEST(ModuleDescriptor, RunningAnUnknownCommandActivatesNothing) {
    const auto module = loadModule(sim::defaultModulePath());
    ASSERT_NE(module, nullptr);
    sim::Scene scene;
    sim::Host host(scene);
    // -1 means that no server has the name; a command that ran without error gives 0. The host's
    // empty command list shows that nothing was issued before the refusal.
    EXPECT_EQ(module->run("NoSuchCommand", host), -1);
    EXPECT_TRUE(host.commands().empty());
    EXPECT_TRUE(host.violations().empty());
}

TEST(ModuleDescriptor, OnlyTheDescriptorIsExportedAndTheFaultSeamOnlyByTheTestBuild) {
    const auto release = loadModule(sim::defaultModulePath());
    const auto faults = loadModule(sim::faultModulePath());
    ASSERT_NE(release, nullptr);
    ASSERT_NE(faults, nullptr);
    for (const char* seam : {"fennrakeSetAllocationFailure", "fennrakeAllocationCount",
                             "fennrakeAllocationPeakBytes"}) {
        EXPECT_EQ(release->symbol(seam), nullptr) << seam;
        EXPECT_NE(faults->symbol(seam), nullptr) << seam;
    }
    EXPECT_NE(faults->symbol("_mod_descrip"), nullptr);
    // Both modules are loaded at the same time. Equal addresses would mean that the loader had
    // handed out one file twice.
    EXPECT_NE(release->descriptor(), faults->descriptor()) << "two separate module files";
}

#ifdef __linux__
// The names a shared object defines for others to link against, read from its dynamic symbol
// table on disk.
std::set<std::string> definedDynamicSymbols(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be read gives an empty image and then an empty set, which fails the
    // comparisons below.
    const std::vector<char> image{std::istreambuf_iterator<char>(file), {}};
    std::set<std::string> names;
    if (image.size() < sizeof(Elf64_Ehdr))
        return names;
    Elf64_Ehdr header;
    // Records are copied out because their offsets in a char buffer need not be aligned for the
    // ELF types.
    std::memcpy(&header, image.data(), sizeof header);
    auto section = [&](size_t index) {
        Elf64_Shdr s;
        // The step between section headers is the entry size stated in the file's header.
        std::memcpy(&s, image.data() + header.e_shoff + index * header.e_shentsize, sizeof s);
        return s;
    };
    for (size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr symbols = section(i);
        // The dynamic table is the one the loader uses, and it remains when a file is stripped of
        // its ordinary symbol table.
        if (symbols.sh_type != SHT_DYNSYM)
            continue;
        // For a symbol table, sh_link is the index of the section that holds its names.
        const Elf64_Shdr strings = section(symbols.sh_link);
        for (size_t k = 0; k < symbols.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym sym;
            std::memcpy(&sym, image.data() + symbols.sh_offset + k * sizeof sym, sizeof sym);
            const int binding = ELF64_ST_BIND(sym.st_info);
            // Undefined entries are names the file imports, and local ones cannot be linked
            // against. The reserved first entry is undefined too and drops out here.
            if (sym.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) {
                continue;
            }
            names.insert(image.data() + strings.sh_offset + sym.st_name);
        }
    }
    return names;
}

TEST(ModuleDescriptor, TheReleaseFileDefinesNoOtherDynamicSymbol) {
    EXPECT_EQ(definedDynamicSymbols(sim::defaultModulePath()),
              std::set<std::string>{"_mod_descrip"});
    // The test build must show its three extra names, which also proves that the reader finds more
    // than the descriptor when more is there.
    EXPECT_EQ(
        definedDynamicSymbols(sim::faultModulePath()),
        (std::set<std::string>{"_mod_descrip", "fennrakeAllocationCount",
                               "fennrakeAllocationPeakBytes", "fennrakeSetAllocationFailure"}));
}
#endif

}  // namespace
