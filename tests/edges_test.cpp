// Reads the table `edges` out of the built executable, without running it.
#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>

namespace {

// What `command` printed on its standard output.
std::string output_of(const std::string& command)
{
    // The deleter closes the pipe and waits for the command. Its exit status is dropped, so a
    // failing command shows only in what it printed.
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
    // The -P format gives name, type, value and size on each line, the numbers in hexadecimal.
    std::istringstream symbols(output_of("nm -P --defined-only '" VORTIK_PATH "'"));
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
    // When no line matches, `name` still holds the last symbol read, so this check fails.
    ASSERT_EQ(name, "edges") << "no symbol edges";
    EXPECT_EQ(type, "D") << "D: global, in initialised writable data";
    // 22 rows of 2 four-byte integers make 176 bytes, which nm prints as b0.
    EXPECT_EQ(std::stoul(size, nullptr, 16), 22U * 2U * 4U);
}

TEST(Edges, HoldsTheGraphInOrder)
{
    // -nx skips the user's gdb settings, and -iex acts before the program is loaded. The cast
    // supplies the table's type, so no debug information is needed; 2>&1 makes a warning fail the
    // comparison too.
    const std::string printed =
        output_of("gdb -nx -batch -iex 'set debuginfod enabled off'"
                  " -ex 'print *(int (*)[22][2]) &edges' '" VORTIK_PATH "' 2>&1");
    EXPECT_EQ(printed, "$1 = {{4, 2}, {2, 3}, {3, 2}, {6, 0}, {0, 1}, {2, 0}, {11, 12}, {12, 9}, "
                       "{9, 10}, {9, 11}, {7, 9}, {10, 12}, {11, 4}, {4, 3}, {3, 5}, {6, 8}, "
                       "{8, 6}, {5, 4}, {0, 5}, {6, 4}, {6, 9}, {7, 6}}\n");
}

} // namespace
