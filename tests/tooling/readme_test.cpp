// SPDX-License-Identifier: MIT
// What README.md says of the report, against what the program writes. The
// package does not ship README.md, so these are tooling tests.
#include "child.hpp"
#include "source_tree.hpp"

#include <gtest/gtest.h>
#include <regex>

namespace {

// The lines of README.md under the heading `heading` (## ...), up to the next
// heading of that level.
std::vector<std::string> readme_section(const std::string& heading)
{
    std::vector<std::string> section;
    bool in_section = false;
    for (const std::string& line : lines_of("README.md")) {
        if (line.rfind("## ", 0) == 0) {
            in_section = line == "## " + heading;
        } else if (in_section) {
            section.push_back(line);
        }
    }
    return section;
}

// The report as README shows it: its code block, where `·` stands for a space.
TEST(Readme, ShowsTheReportThatTheProgramWrites)
{
    const std::string space_shown = "\u00b7";
    std::string shown;
    bool in_block = false;
    for (std::string line : readme_section("The report")) {
        if (line.rfind("```", 0) == 0) {
            if (in_block) {
                break;
            }
            in_block = true;
        } else if (in_block) {
            for (std::size_t at; (at = line.find(space_shown)) != std::string::npos;) {
                line.replace(at, space_shown.size(), " ");
            }
            shown += line + "\n";
        }
    }
    const Outcome outcome = run_program_capturing(ProgramRun{});
    ASSERT_EQ(wait_status_in_words(outcome.status), "exited 0");
    EXPECT_EQ(shown, outcome.out);
}

// README gives the report's size and then the size of each of its writes.
TEST(Readme, GivesTheSizesOfTheReportAndOfItsWrites)
{
    std::vector<std::size_t> given;
    const std::regex size(R"((\d+) bytes)");
    for (const std::string& line : readme_section("The report")) {
        for (std::sregex_iterator match(line.begin(), line.end(), size), end; match != end;
             ++match) {
            given.push_back(std::stoul((*match)[1]));
        }
    }
    WriteRecorder output;
    ProgramRun run;
    run.out = output.end();
    ASSERT_EQ(wait_status_in_words(run_program(run)), "exited 0");
    std::size_t report_size = 0;
    std::vector<std::size_t> measured;
    for (const std::string& write : output.writes()) {
        report_size += write.size();
        measured.push_back(write.size());
    }
    measured.insert(measured.begin(), report_size);
    EXPECT_EQ(given, measured) << "the report's size, then each write's";
}

// The source archive's name in README's commands is this version's, so that
// they unpack the release that they stand beside.
TEST(Readme, NamesTheSourceArchiveOfThisVersion)
{
    const std::regex archive(R"(vortik-([0-9]+(\.[0-9]+)+)\.tar\.xz)");
    std::vector<std::string> named;
    for (const std::string& line : lines_of("README.md")) {
        for (std::sregex_iterator match(line.begin(), line.end(), archive), end; match != end;
             ++match) {
            named.push_back((*match)[1]);
        }
    }
    ASSERT_FALSE(named.empty()) << "README.md names no source archive vortik-VERSION.tar.xz";
    for (const std::string& version : named) {
        EXPECT_EQ(version, VORTIK_VERSION) << "README.md names vortik-" << version << ".tar.xz";
    }
}

} // namespace
