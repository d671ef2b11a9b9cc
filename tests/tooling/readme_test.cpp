// SPDX-License-Identifier: MIT
// What README.md says of the report, against what the program writes. The
// package does not ship README.md, so these are tooling tests.
#include "child.hpp"
#include "source_tree.hpp"

#include <gtest/gtest.h>
#include <regex>

namespace {

// The lines of README.md above its first section (## ...).
std::vector<std::string> readme_lead()
{
    std::vector<std::string> lead;
    for (const std::string& line : lines_of("README.md")) {
        if (line.rfind("## ", 0) == 0) {
            break;
        }
        lead.push_back(line);
    }
    return lead;
}

// The report as README shows it: the first code block, where `·` stands for
// a space.
TEST(Readme, ShowsTheReportThatTheProgramWrites)
{
    const std::string space_shown = "\u00b7";
    std::string shown;
    bool in_block = false;
    for (std::string line : readme_lead()) {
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
