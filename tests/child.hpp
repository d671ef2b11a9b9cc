// SPDX-License-Identifier: MIT
// Runs the built program as a separate process and reports what it did.
#pragma once

#include <string>
#include <sys/resource.h>
#include <utility>
#include <vector>

// A file descriptor, closed when it goes out of scope.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();

    int get() const { return fd_; }

private:
    int fd_ = -1;
};

// The program under test: $VORTIK_TEST_PROGRAM, such as an installed copy,
// or else the one built beside the tests.
std::string program_under_test();

// The environment of the test process itself, as NAME=value strings.
std::vector<std::string> inherited_environment();

// The environment of the test process with its own locale variables (LANG,
// LANGUAGE, LC_*) left out and `settings` added: of two settings of one
// variable the C library takes the first, so the caller's would count.
std::vector<std::string>
inherited_environment_with_locale(const std::vector<std::string>& settings);

// What goes in front of the program: $VORTIK_TEST_LAUNCHER, such as
// "valgrind -q", split at spaces.
std::vector<std::string> launcher_from_environment();

// One run of the program: the command in front of it, the program, its
// arguments after the program name, its environment, and the descriptors it
// gets as standard input, output and error, where -1 leaves that stream
// closed.
struct ProgramRun {
    std::vector<std::string> launcher = launcher_from_environment();
    std::string program = program_under_test();
    std::vector<std::string> args;
    std::vector<std::string> env = inherited_environment();
    int in = -1;
    int out = -1;
    int err = -1;
    bool ignore_sigpipe = false;
    bool ignore_sigxfsz = false;
    rlim_t file_size_limit = RLIM_INFINITY;
};

// Starts the program as `run` sets it out and returns its wait status. The
// launcher's first word, or else the program, is executed itself, a path as
// it is and a name as found on PATH, never handed to a shell; a file that
// cannot be executed throws std::runtime_error, in a line that names it and
// the system's reason.
int run_program(const ProgramRun& run);

// A run whose standard output and error each went to a file of its own.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Runs the program as `run` sets it out, but with standard output and error
// on fresh files, and returns what they hold.
Outcome run_program_capturing(ProgramRun run);

// A new empty file that lives in memory.
Fd memory_file();

// The writing end of a pipe whose reading end is closed, where a write
// fails with EPIPE or raises SIGPIPE; empty where no pipe can be made.
Fd pipe_without_reader();

// A new empty file with a name in $TMPDIR or /tmp, for tools that take a
// path; removed when it goes out of scope.
class NamedFile {
public:
    NamedFile();
    NamedFile(const NamedFile&) = delete;
    NamedFile& operator=(const NamedFile&) = delete;
    ~NamedFile();

    const std::string& path() const { return path_; }
    int get() const { return fd_.get(); }

private:
    std::string path_;
    Fd fd_;
};

// A SOCK_SEQPACKET socket, on which each write() to the end given to the
// program arrives as one message, so the messages are the run's writes.
class WriteRecorder {
public:
    WriteRecorder();

    // The end to give the program as one of its streams.
    int end() const { return writer_.get(); }
    // Once the program has ended: what each of its writes wrote.
    std::vector<std::string> writes();

private:
    Fd reader_;
    Fd writer_;
};

// Puts strace, with `options`, in front of the rest of the run's launcher.
void run_under_strace(ProgramRun& run, const std::vector<std::string>& options);

// Everything in the file `fd`, read from its start.
std::string file_contents(int fd);

// A wait status in words: "exited 1", "killed by SIGPIPE".
std::string wait_status_in_words(int status);
