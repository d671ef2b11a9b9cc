// SPDX-License-Identifier: MIT
// The executable under test: the table `edges` it carries and how it is linked.
#include "child.hpp"
#include "elf.hpp"

#include <algorithm>
#include <cstdlib>
#include <elf.h>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>
#include <set>

namespace {

// The file to read the program's symbols from: $VORTIK_TEST_SYMBOLS, such as
// the detached debug file of a stripped program, or else the program.
std::string symbol_file()
{
    const char* chosen = std::getenv("VORTIK_TEST_SYMBOLS");
    return chosen != nullptr ? chosen : program_under_test();
}

class Edges : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(symbols.build_id(), executable.build_id())
            << symbol_file() << " does not hold the symbols of " << program_under_test();
        edges = symbols.symbol("edges");
        ASSERT_TRUE(edges.has_value()) << "no symbol edges in " << symbol_file();
    }

    const ElfFile executable{program_under_test()};
    const ElfFile symbols{symbol_file()};
    std::optional<ElfSymbol> edges;
};

TEST_F(Edges, IsAGlobalWritableTableOf22By2Int32s)
{
    EXPECT_EQ(edges->binding, STB_GLOBAL);
    EXPECT_EQ(edges->type, STT_OBJECT);
    EXPECT_EQ(edges->section, ".data") << "initialised writable data";
    EXPECT_EQ(edges->size, 22U * 2U * 4U);
}

// Read in the executable's own byte order from where the loader maps them.
TEST_F(Edges, HoldsTheGraphInOrder)
{
    EXPECT_EQ(executable.int32s_at(edges->value, 44),
              (std::vector<std::int32_t>{4, 2, 2,  3, 3,  2, 6, 0,  0,  1,  2, 0, 11, 12, 12,
                                         9, 9, 10, 9, 11, 7, 9, 10, 12, 11, 4, 4, 3,  3,  5,
                                         6, 8, 8,  6, 5,  4, 0, 5,  6,  4,  6, 9, 7,  6}));
}

// How the program under test was linked: as the build beside the tests
// linked it, or as $VORTIK_TEST_LINK says for a program built elsewhere.
std::string link_under_test()
{
    const char* given = std::getenv("VORTIK_TEST_LINK");
    return given != nullptr ? given : BUILT_LINK;
}

// Whether `needed` names a library whose name begins with `prefix`.
bool needs_one_named(const std::vector<std::string>& needed, const std::string& prefix)
{
    return std::any_of(needed.begin(), needed.end(), [&](const std::string& name) {
        return name.compare(0, prefix.size(), prefix) == 0;
    });
}

// What each link makes: a program interpreter, a position-independent
// executable, and libstdc++ shared. A static-libstdc++ program needs
// neither libstdc++ nor libgcc_s.
struct Link {
    const char* name;
    bool interpreter;
    bool position_independent;
    bool shared_cxx_library;
};

constexpr Link links[] = {
    {"static-pie", false, true, false},
    {"static", false, false, false},
    {"static-libstdc++", true, true, false},
    {"dynamic", true, true, true},
};

// The link named `name`, or nullptr.
const Link* link_named(const std::string& name)
{
    const auto link = std::find_if(std::begin(links), std::end(links),
                                   [&](const Link& each) { return each.name == name; });
    return link != std::end(links) ? link : nullptr;
}

// Every link but static is position-independent and bound at start-up, so
// that RELRO covers the GOT.
TEST(Executable, HasFullRelroNoExecutableStackAndIsPositionIndependentUnlessStatic)
{
    const Link* link = link_named(link_under_test());
    ASSERT_NE(link, nullptr) << "no such link: " << link_under_test();
    const ElfFile executable(program_under_test());
    EXPECT_TRUE(executable.has_segment(PT_GNU_RELRO));
    EXPECT_EQ(executable.segment_flags(PT_GNU_STACK), PF_R | PF_W);
    if (!link->position_independent) {
        EXPECT_EQ(executable.type(), ET_EXEC) << "a " << link->name << " program";
        return;
    }
    EXPECT_EQ(executable.type(), ET_DYN);
    const std::uint64_t flags = executable.dynamic_entry(DT_FLAGS_1).value_or(0);
    EXPECT_TRUE(flags & DF_1_NOW) << "bound at start-up, so RELRO covers the GOT";
    EXPECT_TRUE(flags & DF_1_PIE);
}

TEST(Executable, HasTheInterpreterAndTheSharedLibrariesOfItsLink)
{
    const Link* link = link_named(link_under_test());
    ASSERT_NE(link, nullptr) << "no such link: " << link_under_test();
    const ElfFile executable(program_under_test());
    const std::vector<std::string> needed = executable.needed();
    std::string names;
    for (const std::string& name : needed) {
        names += " " + name;
    }
    EXPECT_EQ(executable.has_segment(PT_INTERP), link->interpreter);
    if (link->shared_cxx_library) {
        EXPECT_TRUE(std::find(needed.begin(), needed.end(), "libstdc++.so.6") != needed.end())
            << "a " << link->name << " program needs libstdc++.so.6; it needs:" << names;
    } else {
        EXPECT_FALSE(needs_one_named(needed, "libstdc++.so") ||
                     needs_one_named(needed, "libgcc_s.so"))
            << "a " << link->name << " program has the C++ library linked in; it needs:" << names;
    }
}

// Each Debian architecture by what an executable for it says of itself: its
// machine, class and byte order and, for 32-bit ARM, the float ABI in its
// flags.
struct Architecture {
    const char* name;
    unsigned machine;
    bool is_64_bit;
    bool big_endian;
    std::uint32_t flag; // that the flags must hold; 0 for none
};

constexpr Architecture architectures[] = {
    {"amd64", EM_X86_64, true, false, 0},
    {"arm64", EM_AARCH64, true, false, 0},
    {"armel", EM_ARM, false, false, EF_ARM_ABI_FLOAT_SOFT},
    {"armhf", EM_ARM, false, false, EF_ARM_ABI_FLOAT_HARD},
    {"i386", EM_386, false, false, 0},
    {"mips64el", EM_MIPS, true, false, 0},
    {"mipsel", EM_MIPS, false, false, 0},
    {"ppc64el", EM_PPC64, true, false, 0},
    {"riscv64", EM_RISCV, true, false, 0},
    {"s390x", EM_S390, true, true, 0},
    {"alpha", EM_ALPHA, true, false, 0},
    {"hppa", EM_PARISC, false, true, 0},
    {"loong64", EM_LOONGARCH, true, false, 0},
    {"m68k", EM_68K, false, true, 0},
    {"powerpc", EM_PPC, false, true, 0},
    {"ppc64", EM_PPC64, true, true, 0},
    {"sh4", EM_SH, false, false, 0},
    {"sparc64", EM_SPARCV9, true, true, 0},
};

// Debian's name for the architecture that `executable` is for, or "" where
// no row above fits it.
std::string debian_architecture(const ElfFile& executable)
{
    const auto found = std::find_if(std::begin(architectures), std::end(architectures),
                                    [&](const Architecture& each) {
                                        return each.machine == executable.machine() &&
                                               each.is_64_bit == executable.is_64_bit() &&
                                               each.big_endian == executable.is_big_endian() &&
                                               (executable.flags() & each.flag) == each.flag;
                                    });
    return found != std::end(architectures) ? found->name : "";
}

// The program's .note.package holds one note, vortik's own, which names it,
// its version and the architecture it is for as a JSON object; no note of a
// toolchain's start files beside it.
TEST(Executable, CarriesOnePackageNoteNamingVortikItsVersionAndArchitecture)
{
    const ElfFile executable(program_under_test());
    std::vector<ElfNote> package_notes;
    std::string found;
    for (const ElfNote& note : executable.notes()) {
        if (note.section == ".note.package" ||
            (note.owner == ELF_NOTE_FDO && note.type == NT_FDO_PACKAGING_METADATA)) {
            package_notes.push_back(note);
            found += "\n  " + note.section + ", " + note.owner + ": " + note.description;
        }
    }
    ASSERT_EQ(package_notes.size(), 1U)
        << "package notes in " << program_under_test() << ":" << found;
    const ElfNote& note = package_notes.front();
    EXPECT_EQ(note.section, ".note.package");
    EXPECT_EQ(note.owner, ELF_NOTE_FDO);
    EXPECT_EQ(note.type, NT_FDO_PACKAGING_METADATA);
    const std::string architecture = debian_architecture(executable);
    ASSERT_NE(architecture, "") << "no Debian architecture has the machine "
                                << executable.machine();

    // One NUL ends the object.
    const std::string json = note.description.substr(0, note.description.find('\0'));
    EXPECT_EQ(json.size() + 1, note.description.size()) << note.description;
    ASSERT_GE(json.size(), 2U);
    EXPECT_EQ(json.front(), '{');
    EXPECT_EQ(json.back(), '}');
    const std::pair<const char*, std::string> fields[] = {{"type", "tar"},
                                                          {"name", "vortik"},
                                                          {"version", VORTIK_VERSION},
                                                          {"architecture", architecture}};
    for (const auto& [key, value] : fields) {
        const std::string field = "\"" + std::string(key) + "\":\"" + value + "\"";
        EXPECT_TRUE(json.find(field) != std::string::npos) << json << " lacks " << field;
    }
}

// Whether importing `name` would have the program read the environment or
// make a locale from a name, such as the user's from LANG and LC_*: the C
// library's functions, and the C++ library's constructors of std::locale
// and of the _byname facets that take a name.
bool reads_the_environment_or_a_named_locale(const std::string& name)
{
    static const std::set<std::string> c_library = {
        "getenv",    "secure_getenv", "__secure_getenv", "__libc_secure_getenv",
        "environ",   "__environ",     "_environ",        "setlocale",
        "newlocale", "uselocale"};
    static const std::regex named_locale(
        R"(_ZNSt(6locale|\d+\w+_bynameI\w+E)C[12]E.*(PKc|RKSs|basic_string).*)");
    return c_library.count(name) > 0 || std::regex_match(name, named_locale);
}

// The program reads no environment variable and writes the same bytes under
// any locale, so what it imports from its shared libraries reads neither.
TEST(Executable, ImportsNothingThatReadsTheEnvironmentOrANamedLocale)
{
    if (link_under_test() != "dynamic") {
        GTEST_SKIP() << "what a " << link_under_test()
                     << " program imports is also what the libraries linked into it call, "
                        "such as the C++ library's setlocale; Report/IsTheSame.With/"
                        "locale_the_system_lacks holds it to the locale";
    }
    const std::vector<std::string> imports = ElfFile(program_under_test()).imports();
    ASSERT_NE(std::find(imports.begin(), imports.end(), "__libc_start_main"), imports.end())
        << program_under_test() << " does not import the C library's start-up";
    std::vector<std::string> found;
    std::copy_if(imports.begin(), imports.end(), std::back_inserter(found),
                 reads_the_environment_or_a_named_locale);
    EXPECT_EQ(found, std::vector<std::string>{});
}

} // namespace
