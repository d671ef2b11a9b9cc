// SPDX-License-Identifier: MIT
// What the man page, debian/control and the license files, which the package
// ships, say, against what the program and the build do and against each
// other.
#include "child.hpp"
#include "source_tree.hpp"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace {

std::vector<std::string> lines_of_text(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The lines of the man page's first example (.EX to .EE) after `heading`
// (.SH), as a reader sees them: "\-" is a hyphen.
std::vector<std::string> man_page_example(const std::string& heading)
{
    std::vector<std::string> example;
    bool in_section = false;
    bool in_example = false;
    for (std::string line : lines_of("vortik.1")) {
        if (line.rfind(".SH ", 0) == 0) {
            in_section = line == ".SH " + heading;
        } else if (in_section && line == ".EX") {
            in_example = true;
        } else if (in_example && line == ".EE") {
            break;
        } else if (in_example) {
            for (std::size_t at; (at = line.find("\\-")) != std::string::npos;) {
                line.replace(at, 2, "-");
            }
            example.push_back(line);
        }
    }
    return example;
}

std::string without_trailing_spaces(std::string line)
{
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

TEST(ManPage, ShowsTheReportThatTheProgramWrites)
{
    const Outcome outcome = run_program_capturing(ProgramRun{});
    ASSERT_EQ(wait_status_in_words(outcome.status), "exited 0");
    std::vector<std::string> written = lines_of_text(outcome.out);
    std::transform(written.begin(), written.end(), written.begin(), without_trailing_spaces);
    EXPECT_EQ(man_page_example("DESCRIPTION"), written)
        << "the man page shows the report without its trailing spaces";
}

TEST(ManPage, GivesTheExitStatusesAndTheErrorLineOfTheProgram)
{
    const Outcome success = run_program_capturing(ProgramRun{});
    ProgramRun failing;
    const Fd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    failing.out = full.get();
    const Fd err = memory_file();
    failing.err = err.get();
    const int failure = run_program(failing);
    ASSERT_TRUE(WIFEXITED(success.status) && WIFEXITED(failure));

    // Each status is a tagged paragraph: .TP, then .B and the number.
    std::set<int> documented;
    bool in_section = false;
    const std::vector<std::string> man = lines_of("vortik.1");
    for (std::size_t i = 0; i + 1 < man.size(); ++i) {
        if (man[i].rfind(".SH ", 0) == 0) {
            in_section = man[i] == ".SH EXIT STATUS";
        } else if (in_section && man[i] == ".TP" && man[i + 1].rfind(".B ", 0) == 0) {
            documented.insert(std::stoi(man[i + 1].substr(3)));
        }
    }
    EXPECT_EQ(documented, (std::set<int>{WEXITSTATUS(success.status), WEXITSTATUS(failure)}));

    const std::vector<std::string> diagnostic = man_page_example("DIAGNOSTICS");
    ASSERT_EQ(diagnostic.size(), 1U);
    const std::string reason = "\\fIreason\\fP";
    const std::string line = diagnostic[0];
    ASSERT_GE(line.size(), reason.size());
    ASSERT_EQ(line.substr(line.size() - reason.size()), reason);
    EXPECT_EQ(line.substr(0, line.size() - reason.size()) + "No space left on device\n",
              file_contents(err.get()));
}

// The project description in CMakeLists.txt is the synopsis in debian/control
// and the man page's NAME line.
TEST(Description, AgreesInTheBuildDebianControlAndTheManPage)
{
    const std::string description = VORTIK_DESCRIPTION;
    std::vector<std::string> synopses;
    for (const std::string& line : lines_of("debian/control")) {
        if (line.rfind("Description: ", 0) == 0) {
            synopses.push_back(line.substr(13));
        }
    }
    EXPECT_EQ(synopses, std::vector<std::string>{description});

    const std::vector<std::string> man = lines_of("vortik.1");
    const auto name = std::find(man.begin(), man.end(), ".SH NAME");
    ASSERT_TRUE(name != man.end() && name + 1 != man.end()) << "vortik.1 has no NAME section";
    EXPECT_EQ(*(name + 1), "vortik \\- " + description);
}

// The words of `lines`, one space apart.
std::string words(const std::vector<std::string>& lines)
{
    std::string joined;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        for (std::string word; in >> word;) {
            joined += (joined.empty() ? "" : " ") + word;
        }
    }
    return joined;
}

TEST(License, IsTheSameInLicenseAndDebianCopyright)
{
    // LICENSE: its name, a copyright line, then the text.
    const std::vector<std::string> license = lines_of("LICENSE");
    ASSERT_GE(license.size(), 4U);
    EXPECT_EQ(license[0], "MIT License");
    const std::string notice = "Copyright (c) ";
    ASSERT_EQ(license[2].rfind(notice, 0), 0U) << license[2];
    const std::string holder = license[2].substr(notice.size());

    // debian/copyright: every License field names MIT, and the stand-alone
    // License paragraph holds the text, indented, with " ." for a blank line.
    std::set<std::string> licenses;
    std::set<std::string> copyrights;
    std::vector<std::string> text;
    bool in_text = false;
    for (const std::string& line : lines_of("debian/copyright")) {
        if (line.rfind("License: ", 0) == 0) {
            licenses.insert(line.substr(9));
        }
        if (line.rfind("Copyright: ", 0) == 0) {
            copyrights.insert(line.substr(11));
        }
        if (in_text && (line.empty() || line[0] != ' ')) {
            in_text = false;
        }
        if (in_text && line != " .") {
            text.push_back(line);
        }
        in_text = in_text || line == "License: MIT";
    }
    EXPECT_EQ(licenses, (std::set<std::string>{"MIT"}));
    EXPECT_EQ(copyrights, (std::set<std::string>{holder}));
    EXPECT_EQ(words(text), words({license.begin() + 3, license.end()}));
}

} // namespace
