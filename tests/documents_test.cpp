// SPDX-License-Identifier: MIT
// What the man page, debian/control and the license files, which the package
// ships, say, against what the program and the build do and against each
// other.
#include "child.hpp"
#include "source_tree.hpp"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <unistd.h>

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

// The lines of the man page under the heading `heading` (.SH), up to the
// next heading.
std::vector<std::string> man_page_section(const std::string& heading)
{
    std::vector<std::string> section;
    bool in_section = false;
    for (const std::string& line : lines_of("vortik.1")) {
        if (line.rfind(".SH ", 0) == 0) {
            in_section = line == ".SH " + heading;
        } else if (in_section) {
            section.push_back(line);
        }
    }
    return section;
}

// The lines of the man page's first example (.EX to .EE) under `heading`,
// as a reader sees them: "\-" is a hyphen.
std::vector<std::string> man_page_example(const std::string& heading)
{
    std::vector<std::string> example;
    bool in_example = false;
    for (std::string line : man_page_section(heading)) {
        if (line == ".EX") {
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

// The tagged paragraphs under `heading`: each tag (.TP, then .B and the
// tag) with the words of its text, up to the next paragraph or tag.
std::map<std::string, std::string> man_page_tagged(const std::string& heading)
{
    std::map<std::string, std::string> tagged;
    const std::vector<std::string> section = man_page_section(heading);
    for (std::size_t i = 0; i + 1 < section.size(); ++i) {
        if (section[i] != ".TP" || section[i + 1].rfind(".B ", 0) != 0) {
            continue;
        }
        std::vector<std::string> text;
        for (std::size_t j = i + 2;
             j < section.size() && section[j] != ".TP" && section[j] != ".PP"; ++j) {
            text.push_back(section[j]);
        }
        tagged[section[i + 1].substr(3)] = words(text);
    }
    return tagged;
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

    // Each status is a paragraph tagged with its number.
    std::set<int> documented;
    for (const auto& [tag, text] : man_page_tagged("EXIT STATUS")) {
        if (tag.find_first_not_of("0123456789") == std::string::npos) {
            documented.insert(std::stoi(tag));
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

// Each signal that a failed write ends the program by is a paragraph tagged
// with its name, which gives the status that a shell reports, 128 plus its
// number: "141 (128+13)".
TEST(ManPage, GivesTheSignalsThatEndTheProgramWithTheirStatuses)
{
    const Fd pipe = pipe_without_reader();
    ASSERT_GE(pipe.get(), 0) << std::strerror(errno);
    ProgramRun into_pipe;
    into_pipe.out = pipe.get();
    const Fd file = memory_file();
    ProgramRun past_limit;
    past_limit.out = file.get();
    past_limit.file_size_limit = 160;

    std::map<std::string, std::string> ended;
    for (const ProgramRun& run : {into_pipe, past_limit}) {
        const int status = run_program(run);
        ASSERT_TRUE(WIFSIGNALED(status)) << wait_status_in_words(status);
        const int signal = WTERMSIG(status);
        ended["SIG" + std::string(::sigabbrev_np(signal))] =
            std::to_string(128 + signal) + " (128+" + std::to_string(signal) + ")";
    }
    std::map<std::string, std::string> documented;
    for (const auto& [tag, text] : man_page_tagged("EXIT STATUS")) {
        if (tag.rfind("SIG", 0) == 0) {
            documented[tag] = text;
        }
    }
    const auto names = [](const std::map<std::string, std::string>& paragraphs) {
        std::set<std::string> keys;
        for (const auto& paragraph : paragraphs) {
            keys.insert(paragraph.first);
        }
        return keys;
    };
    ASSERT_EQ(names(documented), names(ended));
    for (const auto& [name, status] : ended) {
        EXPECT_TRUE(documented[name].find(status) != std::string::npos)
            << name << " gives not the status " << status << ": " << documented[name];
    }
}

// The man page gives the report's size and then the size of each of its
// writes into a file or a pipe.
TEST(ManPage, GivesTheSizesOfTheReportAndOfItsWrites)
{
    std::vector<std::size_t> given;
    const std::string text = words(man_page_section("DESCRIPTION"));
    const std::regex size(R"((\d+) bytes)");
    for (std::sregex_iterator match(text.begin(), text.end(), size), end; match != end; ++match) {
        given.push_back(std::stoul((*match)[1]));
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
