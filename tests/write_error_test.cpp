// SPDX-License-Identifier: MIT
#include "child.hpp"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Holds no descriptor: the program runs with standard output closed.
Fd empty_descriptor()
{
    return Fd();
}

Fd full_device()
{
    return Fd(::open("/dev/full", O_WRONLY | O_CLOEXEC));
}

struct Failure {
    const char* name;
    Fd (*standard_output)();
    int ignored_signal; // SIGPIPE, SIGXFSZ or 0 for none
    rlim_t file_size_limit;
    const char* status;
    const char* message;
};

const Failure failures[] = {
    {"standard_output_closed", empty_descriptor, 0, RLIM_INFINITY, "exited 1",
     "vortik: write error: Bad file descriptor\n"},
    {"full_device", full_device, 0, RLIM_INFINITY, "exited 1",
     "vortik: write error: No space left on device\n"},
    // The first write fits; the second stops at the limit part of the way in.
    {"file_size_limit_inside_the_second_write_sigxfsz_ignored", memory_file, SIGXFSZ, 160,
     "exited 1", "vortik: write error: File too large\n"},
    {"file_size_limit_inside_the_second_write", memory_file, 0, 160, "killed by SIGXFSZ", ""},
    {"pipe_without_reader_sigpipe_ignored", pipe_without_reader, SIGPIPE, RLIM_INFINITY, "exited 1",
     "vortik: write error: Broken pipe\n"},
    {"pipe_without_reader", pipe_without_reader, 0, RLIM_INFINITY, "killed by SIGPIPE", ""},
};

// Lets a failing case name its row instead of dumping its bytes.
void PrintTo(const Failure& row, std::ostream* os)
{
    *os << row.name;
}

class WriteError : public testing::TestWithParam<Failure> {};

TEST_P(WriteError, IsReportedAndFailsTheRun)
{
    const Failure& f = GetParam();
    const Fd out = f.standard_output();
    if (f.standard_output != empty_descriptor) {
        ASSERT_GE(out.get(), 0) << std::strerror(errno);
    }
    const Fd err = memory_file();

    ProgramRun run;
    run.out = out.get();
    run.err = err.get();
    run.ignore_sigpipe = f.ignored_signal == SIGPIPE;
    run.ignore_sigxfsz = f.ignored_signal == SIGXFSZ;
    run.file_size_limit = f.file_size_limit;
    const int status = run_program(run);

    EXPECT_EQ(wait_status_in_words(status), f.status);
    EXPECT_EQ(file_contents(err.get()), f.message);
}

INSTANTIATE_TEST_SUITE_P(Runs, WriteError, testing::ValuesIn(failures),
                         [](const testing::TestParamInfo<Failure>& row) {
                             return std::string(row.param.name);
                         });

// Failures that strace injects into the system calls on standard output.
struct Injected {
    const char* name;
    const char* output; // nullptr: a new file
    const char* injection;
    const char* message;
};

const Injected injected[] = {
    // Later writes would fail with ENOSPC: the run must stop at the first
    // failure and name it.
    {"first_write_fails", "/dev/full", "inject=write:error=EIO:when=1",
     "vortik: write error: Input/output error\n"},
    // As on a network file system that reports a failed write at close.
    {"close_fails", nullptr, "inject=close:error=EDQUOT",
     "vortik: write error: Disk quota exceeded\n"},
};

void PrintTo(const Injected& row, std::ostream* os)
{
    *os << row.name;
}

class InjectedWriteError : public testing::TestWithParam<Injected> {};

TEST_P(InjectedWriteError, IsReportedAndFailsTheRun)
{
    const Injected& f = GetParam();
    const NamedFile file;
    const std::string path = f.output != nullptr ? f.output : file.path();
    const Fd out(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_GE(out.get(), 0) << std::strerror(errno);
    const Fd err = memory_file();

    ProgramRun run;
    run_under_strace(run, {"-o", "/dev/null", "-P", path, "-e", f.injection});
    run.out = out.get();
    run.err = err.get();
    const int status = run_program(run);

    EXPECT_EQ(wait_status_in_words(status), "exited 1");
    EXPECT_EQ(file_contents(err.get()), f.message);
}

INSTANTIATE_TEST_SUITE_P(Runs, InjectedWriteError, testing::ValuesIn(injected),
                         [](const testing::TestParamInfo<Injected>& row) {
                             return std::string(row.param.name);
                         });

// The line must be one write, or another writer to the same standard error
// could tear it.
TEST(WriteError, IsReportedInOneWrite)
{
    const Fd out = full_device();
    ASSERT_GE(out.get(), 0) << std::strerror(errno);
    WriteRecorder errors;
    ProgramRun run;
    run.out = out.get();
    run.err = errors.end();
    EXPECT_EQ(wait_status_in_words(run_program(run)), "exited 1");
    EXPECT_EQ(errors.writes(),
              (std::vector<std::string>{"vortik: write error: No space left on device\n"}));
}

// The program reads no environment variable, so a locale whose messages are
// translated leaves the line as it is.
TEST(WriteError, IsTheSameUnderATranslatedLocale)
{
    constexpr const char* german = "de_DE.UTF-8";
    const locale_t locale = ::newlocale(LC_ALL_MASK, german, nullptr);
    ASSERT_NE(locale, nullptr) << german << " is not installed; Debian's locales-all has it";
    // The C library takes LANGUAGE, which the caller may have set to
    // English, before the locale.
    const char* language = std::getenv("LANGUAGE");
    const std::string callers_language = language != nullptr ? language : "";
    ::unsetenv("LANGUAGE");
    const std::string translated = ::strerror_l(ENOSPC, locale);
    if (language != nullptr) {
        ::setenv("LANGUAGE", callers_language.c_str(), 1);
    }
    ::freelocale(locale);
    ASSERT_NE(translated, "No space left on device")
        << "the C library's messages are not translated here; Debian's libc-l10n has them";

    const Fd out = full_device();
    ASSERT_GE(out.get(), 0) << std::strerror(errno);
    const Fd err = memory_file();
    ProgramRun run;
    run.env = inherited_environment_with_locale(
        {std::string("LC_ALL=") + german, std::string("LANG=") + german, "LANGUAGE=de"});
    run.out = out.get();
    run.err = err.get();
    EXPECT_EQ(wait_status_in_words(run_program(run)), "exited 1");
    EXPECT_EQ(file_contents(err.get()), "vortik: write error: No space left on device\n");
}

} // namespace
