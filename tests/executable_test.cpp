// The built executable: the table `edges` it carries and how it is linked.
#include "child.hpp"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

namespace {

// What `command` printed on its standard output.
std::string output_of(const std::string& command)
{
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) {
        return "";
    }
    std::string output;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) {
        output.append(buffer.data(), n);
    }
    return output;
}

TEST(Edges, IsAGlobalWritableTableOf22By2Int32s)
{
    std::istringstream symbols(output_of("nm -P --defined-only '" + program() + "'"));
    std::string name;
    std::string type;
    std::string address;
    std::string size;
    std::string line;
    while (std::getline(symbols, line)) {
        std::istringstream(line) >> name >> type >> address >> size;
        if (name == "edges") {
            break;
        }
    }
    ASSERT_EQ(name, "edges") << "no symbol edges";
    EXPECT_EQ(type, "D") << "D: global, in initialised writable data";
    EXPECT_EQ(std::stoul(size, nullptr, 16), 22U * 2U * 4U);
}

// Read from the image that the kernel loads, stopped before its first
// instruction: from the file alone, gdb shows as zeros any part of .data that
// shares its addresses with .tbss.
TEST(Edges, HoldsTheGraphInOrder)
{
    const std::string printed =
        output_of("gdb -nx -batch -iex 'set debuginfod enabled off' -ex starti"
                  " -ex 'print *(int (*)[22][2]) &edges' '" +
                  program() + "' 2>&1");
    const std::size_t value = printed.find("$1 = ");
    ASSERT_NE(value, std::string::npos) << printed;
    EXPECT_EQ(printed.substr(value),
              "$1 = {{4, 2}, {2, 3}, {3, 2}, {6, 0}, {0, 1}, {2, 0}, {11, 12}, {12, 9}, "
              "{9, 10}, {9, 11}, {7, 9}, {10, 12}, {11, 4}, {4, 3}, {3, 5}, {6, 8}, "
              "{8, 6}, {5, 4}, {0, 5}, {6, 4}, {6, 9}, {7, 6}}\n");
}

TEST(Executable, IsPositionIndependentWithFullRelroAndNoExecutableStack)
{
    const std::string headers = output_of("readelf -lW '" + program() + "'");
    EXPECT_NE(headers.find("Elf file type is DYN"), std::string::npos) << headers;
    EXPECT_NE(headers.find("GNU_RELRO"), std::string::npos) << headers;
    // Offset, addresses and sizes, then the flags.
    EXPECT_TRUE(std::regex_search(headers, std::regex(R"(GNU_STACK(\s+\S+){5}\s+RW\s)")))
        << headers;

    const std::string dynamic = output_of("readelf -dW '" + program() + "'");
    EXPECT_TRUE(std::regex_search(dynamic, std::regex(R"(\(FLAGS_1\)\s+Flags: NOW PIE)")))
        << dynamic;
}

TEST(Executable, HasNoProgramInterpreterExactlyWhenLinkedStatically)
{
    const std::string headers = output_of("readelf -lW '" + program() + "'");
    const bool has_interpreter = headers.find("INTERP") != std::string::npos;
    EXPECT_EQ(has_interpreter, !VORTIK_LINKED_STATIC) << headers;
}

} // namespace
