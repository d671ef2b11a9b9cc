// SPDX-License-Identifier: MIT
// The tests' own way of running a program, on files that are not the
// program: what it executes, and the line it fails with where the system
// will not execute a file.
#include "child.hpp"
#include "elf.hpp"

#include <cerrno>
#include <climits>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The bytes of this test program with its ELF header's e_machine set to
// EM_NONE, for which no system has a loader or an emulator registered.
std::string elf_for_no_machine()
{
    const Fd own(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
    std::string bytes = file_contents(own.get());
    const std::size_t machine = offsetof(Elf64_Ehdr, e_machine);
    static_assert(offsetof(Elf32_Ehdr, e_machine) == offsetof(Elf64_Ehdr, e_machine));
    bytes.at(machine) = bytes.at(machine + 1) = EM_NONE;
    return bytes;
}

struct File {
    const char* name;
    std::string contents;
    mode_t mode;
    // What the run does: "exited N", or the line it fails with, where
    // FILE stands for the file's path.
    std::string outcome;
};

const File files[] = {
    {"not_executable", "#!/bin/sh\nexit 3\n", 0644, "cannot execute FILE: Permission denied"},
    {"script_without_interpreter_line", "exit 3\n", 0755, "cannot execute FILE: Exec format error"},
    {"script_with_interpreter_line", "#!/bin/sh\nexit 3\n", 0755, "exited 3"},
    {"elf_for_another_machine", elf_for_no_machine(), 0755,
     "cannot execute FILE: Exec format error; it is an ELF file for machine 0, not this one's " +
         std::to_string(ElfFile("/proc/self/exe").machine()) +
         ": set VORTIK_TEST_LAUNCHER to an emulator that runs it, such as qemu-user's"},
};

void PrintTo(const File& row, std::ostream* os)
{
    *os << row.name;
}

// What running `run` did, as File::outcome says it.
std::string outcome_of(const ProgramRun& run)
{
    try {
        return wait_status_in_words(run_program(run));
    } catch (const std::runtime_error& error) {
        return error.what();
    }
}

// The file of the row, run directly as the program: RunProgram/Executes.TheFile/not_executable.
class Executes : public testing::TestWithParam<File> {
protected:
    void SetUp() override
    {
        // Beside this test program, where files can be executed, as a
        // temporary folder mounted noexec would not let them.
        std::string own(PATH_MAX, '\0');
        const ssize_t size = ::readlink("/proc/self/exe", own.data(), own.size());
        ASSERT_GT(size, 0) << "readlink /proc/self/exe: " << std::strerror(errno);
        own.resize(static_cast<std::size_t>(size));
        folder_ = own.substr(0, own.rfind('/')) + "/vortik-child-XXXXXX";
        ASSERT_NE(::mkdtemp(folder_.data()), nullptr) << folder_ << ": " << std::strerror(errno);
    }
    void TearDown() override
    {
        ::unlink(path_.c_str());
        ::rmdir(folder_.c_str());
    }

    // Writes the row's file and closes it, which the kernel needs to execute it.
    void write_file(const File& file)
    {
        path_ = folder_ + "/" + file.name;
        const Fd out(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, file.mode));
        ASSERT_GE(out.get(), 0) << path_;
        ASSERT_EQ(::write(out.get(), file.contents.data(), file.contents.size()),
                  static_cast<ssize_t>(file.contents.size()));
        ASSERT_EQ(::fchmod(out.get(), file.mode), 0) << "past the umask";
    }

    std::string folder_;
    std::string path_;
};

TEST_P(Executes, TheFile)
{
    const File& file = GetParam();
    ASSERT_NO_FATAL_FAILURE(write_file(file));
    ProgramRun run;
    run.launcher = {};
    run.program = path_;
    std::string expected = file.outcome;
    if (const std::size_t at = expected.find("FILE"); at != std::string::npos) {
        expected.replace(at, 4, path_);
    }
    EXPECT_EQ(outcome_of(run), expected);
}

INSTANTIATE_TEST_SUITE_P(RunProgram, Executes, testing::ValuesIn(files),
                         [](const testing::TestParamInfo<File>& row) {
                             return std::string(row.param.name);
                         });

TEST(RunProgram, FindsALauncherOnPathOrNamesIt)
{
    ProgramRun run;
    run.launcher = {"sh", "-c", "exit 4", "sh"};
    EXPECT_EQ(outcome_of(run), "exited 4");
    run.launcher = {"vortik-no-such-launcher"};
    EXPECT_EQ(outcome_of(run), "cannot execute vortik-no-such-launcher: no such program on PATH");
}

} // namespace
