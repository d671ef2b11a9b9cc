// SPDX-License-Identifier: MIT
#include "child.hpp"
#include "report.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <pty.h>
#include <regex>
#include <unistd.h>

namespace {

enum class Input { closed, null_device, unread_pipe };

struct Conditions {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    Input input;
};

std::vector<std::string> many_arguments()
{
    std::vector<std::string> args;
    for (int i = 0; i < 1000; ++i) {
        args.push_back("argument" + std::to_string(i));
    }
    return args;
}

const std::vector<std::string> inherited = inherited_environment();

const Conditions conditions[] = {
    {"no_arguments", {}, inherited, Input::null_device},
    {"help", {"--help"}, inherited, Input::null_device},
    {"version", {"--version"}, inherited, Input::null_device},
    {"option_like_words",
     {"-h", "-n", "-", "--", "-x", "--output=/dev/null"},
     inherited,
     Input::null_device},
    {"empty_strings", {"", "", ""}, inherited, Input::null_device},
    {"many_arguments", many_arguments(), inherited, Input::null_device},
    {"standard_input_closed", {}, inherited, Input::closed},
    {"standard_input_a_pipe_with_data", {}, inherited, Input::unread_pipe},
    {"empty_environment", {}, {}, Input::null_device},
    {"odd_locale",
     {},
     inherited_environment_with_locale(
         {"LC_ALL=tr_TR.UTF-8", "LANG=ja_JP.eucJP", "LC_MESSAGES=de_DE"}),
     Input::null_device},
    // A program that made the user's locale would fail to make this one,
    // which no system has: std::locale("") throws.
    {"locale_the_system_lacks",
     {},
     inherited_environment_with_locale({"LC_ALL=xx_XX.UTF-8"}),
     Input::null_device},
};

// Lets a failing case name its row instead of dumping its bytes.
void PrintTo(const Conditions& row, std::ostream* os)
{
    *os << row.name;
}

// The report is the same with each of the conditions: Report/IsTheSame.With/help.
class IsTheSame : public testing::TestWithParam<Conditions> {};

TEST_P(IsTheSame, With)
{
    const Conditions& c = GetParam();
    ProgramRun run;
    run.args = c.args;
    run.env = c.env;

    Fd input;
    Fd pipe_end;
    constexpr std::string_view waiting = "data that nobody reads\n";
    switch (c.input) {
    case Input::closed:
        break;
    case Input::null_device:
        input = Fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        ASSERT_GE(input.get(), 0) << std::strerror(errno);
        break;
    case Input::unread_pipe: {
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0) << std::strerror(errno);
        input = Fd(ends[0]);
        pipe_end = Fd(ends[1]);
        ASSERT_EQ(::write(pipe_end.get(), waiting.data(), waiting.size()),
                  static_cast<ssize_t>(waiting.size()));
        break;
    }
    }
    run.in = input.get();

    const Outcome outcome = run_program_capturing(run);
    EXPECT_EQ(wait_status_in_words(outcome.status), "exited 0");
    EXPECT_EQ(outcome.out, report);
    EXPECT_EQ(outcome.err, "");

    if (c.input == Input::unread_pipe) {
        pipe_end = Fd();
        std::string left(64, '\0');
        const ssize_t n = ::read(input.get(), left.data(), left.size());
        ASSERT_GE(n, 0) << std::strerror(errno);
        left.resize(static_cast<std::size_t>(n));
        EXPECT_EQ(left, waiting) << "the program read its standard input";
    }
}

INSTANTIATE_TEST_SUITE_P(Report, IsTheSame, testing::ValuesIn(conditions),
                         [](const testing::TestParamInfo<Conditions>& row) {
                             return std::string(row.param.name);
                         });

// The writes show where the program flushed.
TEST(Report, ArrivesInTwoWritesWithNothingAtExit)
{
    WriteRecorder output;
    ProgramRun run;
    run.out = output.end();
    EXPECT_EQ(wait_status_in_words(run_program(run)), "exited 0");
    EXPECT_EQ(output.writes(),
              (std::vector<std::string>{std::string(first_write), std::string(second_write)}));
}

// A terminal gets its output a line at a time: four writes. strace shows
// them, since the terminal joins what the program writes.
TEST(Report, OnATerminalArrivesALineAtATime)
{
    termios raw{};
    ::cfmakeraw(&raw);
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, &raw, nullptr), 0) << std::strerror(errno);
    const Fd ours(master);
    Fd terminal(slave);

    const NamedFile trace;
    ProgramRun run;
    run_under_strace(run, {"-o", trace.path(), "-e", "trace=write", "-e", "signal=none"});
    run.out = terminal.get();
    const int status = run_program(run);
    terminal = Fd();
    EXPECT_EQ(wait_status_in_words(status), "exited 0");

    // Once the terminal has no other end open, reading drains what it holds
    // and then fails with EIO.
    std::string arrived;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(ours.get(), buffer, sizeof buffer)) > 0) {
        arrived.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(arrived, report);

    std::vector<std::size_t> sizes;
    std::ifstream calls(trace.path());
    const std::regex write_to_standard_output(R"(^write\(1, .*\) += (\d+)$)");
    std::smatch match;
    for (std::string line; std::getline(calls, line);) {
        if (std::regex_match(line, match, write_to_standard_output)) {
            sizes.push_back(std::stoul(match[1]));
        }
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{65, 1, 88, 22}));
}

} // namespace
