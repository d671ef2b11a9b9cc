// SPDX-License-Identifier: MIT
#include "child.hpp"
#include "elf.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a program in a forked child with chosen streams, environment, signals and limits, and
// gathers its wait status and output. run_program() prepares the command line, forks and waits,
// while become_program() sets the child up and replaces it by exec. A capturing run hands the
// child two memory files and reads them once it has ended; WriteRecorder hands out one end of a
// socket instead and is drained after the run. In the parent a failed fork, wait or read throws,
// whereas the child can only report trouble through its exit status.
extern char** environ;

namespace {

// Call it straight after the failed call, since errno must still hold that call's cause.
[[noreturn]] void fail(const char* what)
{
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// The result borrows the characters of `strings`, which must outlive it unchanged. The closing
// null pointer is what exec takes as the end of the list.
std::vector<char*> pointers(const std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (const std::string& s : strings) {
        result.push_back(const_cast<char*>(s.c_str()));
    }
    result.push_back(nullptr);
    return result;
}

// What the child sends its parent through a close-on-exec pipe when it
// cannot become the program: the step that failed and its errno. A pipe
// that closes empty says that the exec succeeded.
enum class Step { exec, streams, file_size_limit };
struct ChildFailure {
    Step step;
    int error;
};

// Sends `step` and errno to the parent and ends the child.
[[noreturn]] void report_failure(int report, Step step)
{
    const ChildFailure failure{step, errno};
    if (::write(report, &failure, sizeof failure) < 0) {
        // Then the parent sees only the exit status.
    }
    ::_exit(127);
}

// Between fork and exec: only async-signal-safe calls.
[[noreturn]] void become_program(const ProgramRun& run, const char* file, char** argv, char** envp,
                                 int report)
{
    // Lift the report's end and the sources above 2 first: one of them may
    // itself be 0, 1 or 2 when the test runs with a standard stream closed.
    if ((report = ::fcntl(report, F_DUPFD_CLOEXEC, 3)) < 0) {
        ::_exit(126);
    }
    int sources[] = {run.in, run.out, run.err};
    for (int& fd : sources) {
        if (fd >= 0 && (fd = ::fcntl(fd, F_DUPFD, 3)) < 0) {
            report_failure(report, Step::streams);
        }
    }
    for (int target = 0; target < 3; ++target) {
        if (sources[target] < 0) {
            ::close(target);
        } else if (::dup2(sources[target], target) < 0) {
            report_failure(report, Step::streams);
        }
    }
    ::close_range(3, static_cast<unsigned>(report) - 1, 0);
    ::close_range(static_cast<unsigned>(report) + 1, ~0U, 0);
    // As from a shell, whatever the test process itself does with SIGPIPE
    // and SIGXFSZ. Ignored, a write past the file size limit fails with
    // EFBIG instead of raising SIGXFSZ.
    ::signal(SIGPIPE, run.ignore_sigpipe ? SIG_IGN : SIG_DFL);
    ::signal(SIGXFSZ, run.ignore_sigxfsz ? SIG_IGN : SIG_DFL);
    if (run.file_size_limit != RLIM_INFINITY) {
        const rlimit limit{run.file_size_limit, run.file_size_limit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) < 0) {
            report_failure(report, Step::file_size_limit);
        }
    }
    // The file itself: execvp would hand one the kernel cannot run to sh.
    ::execve(file, argv, envp);
    report_failure(report, Step::exec);
}

// The file that the command `name` runs: `name` itself where it holds a
// '/', or else the first executable file of that name in a folder of PATH.
std::string executable_file(const std::string& name)
{
    if (name.find('/') != std::string::npos) {
        return name;
    }
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/bin:/usr/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string file = (folder.empty() ? "." : folder) + "/" + name;
        struct stat status{};
        if (::stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            ::access(file.c_str(), X_OK) == 0) {
            return file;
        }
    }
    throw std::runtime_error("cannot execute " + name + ": no such program on PATH");
}

// For a file the kernel would not execute: what to do where it is an ELF
// file for another machine than this test program's, or else nothing.
std::string foreign_machine(const std::string& file)
{
    try {
        const unsigned machine = ElfFile(file).machine();
        const unsigned own = ElfFile("/proc/self/exe").machine();
        if (machine != own) {
            return "; it is an ELF file for machine " + std::to_string(machine) +
                   ", not this one's " + std::to_string(own) +
                   ": set VORTIK_TEST_LAUNCHER to an emulator that runs it, such as qemu-user's";
        }
    } catch (const std::runtime_error&) {
        // Not an ELF file that can be read: no more to say.
    }
    return "";
}

// What the child could not do, in a line. The test programs never set a
// locale, so strerror speaks the C locale's words.
std::string why_not_run(const std::string& file, const ChildFailure& failure)
{
    const char* reason = std::strerror(failure.error);
    switch (failure.step) {
    case Step::streams:
        return "cannot start " + file + ": setting up its standard streams: " + reason;
    case Step::file_size_limit:
        return "cannot start " + file + ": setting its file size limit: " + reason;
    case Step::exec:
        break;
    }
    return "cannot execute " + file + ": " + reason +
           (failure.error == ENOEXEC ? foreign_machine(file) : "");
}

// Says at the start of every run of the tests which program they test, and
// under which launcher, for the logs of a run against another program.
class SayWhichProgramIsTested : public testing::Environment {
public:
    void SetUp() override
    {
        std::cout << "vortik tests: testing " << program_under_test();
        const char* launcher = std::getenv("VORTIK_TEST_LAUNCHER");
        if (launcher != nullptr && *launcher != '\0') {
            std::cout << " under " << launcher;
        }
        std::cout << '\n';
    }
};

// Initialising this constant registers the environment before main() runs the tests. GoogleTest
// takes ownership of the object, so nothing here deletes it.
const testing::Environment* const which_program_is_tested =
    testing::AddGlobalTestEnvironment(new SayWhichProgramIsTested);

} // namespace

Fd::~Fd()
{
    // A default or moved-from Fd holds -1 and has nothing to close.
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::vector<std::string> inherited_environment()
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        env.emplace_back(*entry);
    }
    return env;
}

std::vector<std::string> inherited_environment_with_locale(const std::vector<std::string>& settings)
{
    std::vector<std::string> env;
    for (const std::string& entry : inherited_environment()) {
        // rfind(prefix, 0) == 0 tests for a prefix. "LANG=" includes the equals sign so that a
        // variable such as LANGX is kept, while "LC_" covers the whole family.
        if (entry.rfind("LC_", 0) != 0 && entry.rfind("LANG=", 0) != 0 &&
            entry.rfind("LANGUAGE=", 0) != 0) {
            env.push_back(entry);
        }
    }
    env.insert(env.end(), settings.begin(), settings.end());
    return env;
}

std::vector<std::string> launcher_from_environment()
{
    const char* launcher = std::getenv("VORTIK_TEST_LAUNCHER");
    // An unset variable and a blank one both give no words, and the program is then started
    // directly.
    std::istringstream stream(launcher != nullptr ? launcher : "");
    std::vector<std::string> words;
    for (std::string word; stream >> word;) {
        words.push_back(word);
    }
    return words;
}

std::string program_under_test()
{
    const char* chosen = std::getenv("VORTIK_TEST_PROGRAM");
    return chosen != nullptr ? chosen : VORTIK_PATH;
}

int run_program(const ProgramRun& run)
{
    std::vector<std::string> args = run.launcher;
    args.push_back(run.program);
    args.insert(args.end(), run.args.begin(), run.args.end());
    const std::string file = executable_file(args.front());
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(run.env);

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) < 0) {
        fail("pipe2");
    }
    const Fd reader(ends[0]);
    Fd writer(ends[1]);
    const pid_t pid = ::fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        become_program(run, file.c_str(), argv.data(), envp.data(), writer.get());
    }
    writer = Fd();
    ChildFailure failure{};
    ssize_t got = 0;
    while ((got = ::read(reader.get(), &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    const int read_error = errno;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            fail("waitpid");
        }
    }
    if (got < 0) {
        errno = read_error;
        fail("read");
    }
    if (got == static_cast<ssize_t>(sizeof failure)) {
        throw std::runtime_error(why_not_run(file, failure));
    }
    return status;
}

// `run` is a copy, so the caller's descriptors stay as they were. Both files stay open until their
// contents have been read into the result.
Outcome run_program_capturing(ProgramRun run)
{
    const Fd out = memory_file();
    const Fd err = memory_file();
    run.out = out.get();
    run.err = err.get();
    const int status = run_program(run);
    return {status, file_contents(out.get()), file_contents(err.get())};
}

Fd memory_file()
{
    const int fd = ::memfd_create("vortik-test", MFD_CLOEXEC);
    if (fd < 0) {
        fail("memfd_create");
    }
    return Fd(fd);
}

Fd pipe_without_reader()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) < 0) {
        return Fd();
    }
    ::close(ends[0]);
    return Fd(ends[1]);
}

NamedFile::NamedFile()
{
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/vortik-test-XXXXXX";
    // mkostemp() overwrites the six X's in place, so path_ holds the real name afterwards. If it
    // fails, the constructor throws and the destructor, with its unlink, does not run.
    fd_ = Fd(::mkostemp(path_.data(), O_CLOEXEC));
    if (fd_.get() < 0) {
        fail("mkostemp");
    }
}

NamedFile::~NamedFile()
{
    ::unlink(path_.c_str());
}

WriteRecorder::WriteRecorder()
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) < 0) {
        fail("socketpair");
    }
    reader_ = Fd(ends[0]);
    writer_ = Fd(ends[1]);
}

// Call it after the run: recv() reports the end only when every copy of the writing end is closed,
// and a program still holding one would keep this waiting. Afterwards end() gives -1.
std::vector<std::string> WriteRecorder::writes()
{
    // With our copy of the writing end closed, recv() ends at the program's.
    writer_ = Fd();
    std::vector<std::string> messages;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::recv(reader_.get(), buffer, sizeof buffer, 0)) > 0) {
        messages.emplace_back(buffer, static_cast<std::size_t>(n));
    }
    if (n < 0) {
        fail("recv");
    }
    return messages;
}

void run_under_strace(ProgramRun& run, const std::vector<std::string>& options)
{
    std::vector<std::string> strace = {"strace", "-qq"};
    strace.insert(strace.end(), options.begin(), options.end());
    run.launcher.insert(run.launcher.begin(), strace.begin(), strace.end());
    // In a sanitized build: LeakSanitizer cannot run under ptrace.
    // Built anew: g++ 12 at -O2 -g takes an insert at the front for a null
    // dereference.
    std::vector<std::string> env = {"ASAN_OPTIONS=detect_leaks=0"};
    env.insert(env.end(), run.env.begin(), run.env.end());
    run.env = std::move(env);
}

std::string file_contents(int fd)
{
    std::string result;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        // pread() takes its own offset. The child shares the file position with this descriptor
        // and leaves it after its last write, where a plain read() would find nothing.
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0) {
            fail("pread");
        }
        if (n == 0) {
            return result;
        }
        result.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
}

std::string wait_status_in_words(int status)
{
    if (WIFEXITED(status)) {
        return "exited " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        // sigabbrev_np() gives the name without its prefix, "PIPE" for SIGPIPE, and null for a
        // number it does not know.
        const char* name = ::sigabbrev_np(WTERMSIG(status));
        return "killed by SIG" + std::string(name != nullptr ? name : "?");
    }
    return "wait status " + std::to_string(status);
}
