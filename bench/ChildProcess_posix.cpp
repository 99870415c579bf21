/*
 * Starts a program with fork and execve, reads its output through a pipe and collects its exit
 * status. The constructor returns only once it knows whether the exec worked. After that output_
 * has one reader at a time, either the caller or the drain thread that readFirstLine() starts.
 * Every wait for the child goes through waitFor(), which stores the status and clears pid_, so
 * running(), stop() and the destructor agree on whether it has ended.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Waits until `fd` has something to read (or has closed); false once `deadline` passes.
bool readableBefore(int fd, Clock::time_point deadline)
{
    for (;;) {
        // The time left is worked out afresh each round, so an interrupted poll() does not
        // lengthen the wait. Less than a whole millisecond rounds down to 0 and counts as passed.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd watched{fd, POLLIN, 0};
        if (poll(&watched, 1, static_cast<int>(left.count())) > 0)
            return true;
    }
}

std::runtime_error systemError(const std::string& what)
{
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// The program's path; names without a slash are looked up in PATH here, before
// fork, because the child may only make async-signal-safe calls.
std::string programPath(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    // With "/opt/bin:/bin" the first colon is at 8, giving "/opt/bin/NAME"; from becomes 9, the
    // end at 13 stands in for the next colon and "/bin/NAME" is tried. Then from is 14, past the
    // size, and the loop ends.
    std::size_t from = 0;
    while (from <= folders.size()) {
        const std::size_t colon = std::min(folders.find(':', from), folders.size());
        const std::string candidate = folders.substr(from, colon - from) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        from = colon + 1;
    }
    return name;
}

// Our own entries come first, less those that are overridden, then the overrides, so a replaced
// variable does not appear twice.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& overrides)
{
    std::vector<std::string> merged;
    const auto overridden = [&overrides](const std::string& entry) {
        // The '=' stays part of the name: "PATH=" matches an override "PATH=/x" but not
        // "PATHS=/x".
        const std::string name = entry.substr(0, entry.find('=') + 1);
        for (const std::string& given : overrides)
            if (given.compare(0, name.size(), name) == 0)
                return true;
        return false;
    };
    for (char** entry = environ; *entry; ++entry)
        if (!overridden(*entry))
            merged.emplace_back(*entry);
    merged.insert(merged.end(), overrides.begin(), overrides.end());
    return merged;
}

// The result points into the strings of texts, which must stay alive and unchanged until execve
// has used them. The closing null is how execve finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (std::string& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

} // namespace

ChildProcess::ChildProcess(const ChildOptions& options)
{
    if (options.arguments.empty())
        throw std::runtime_error("no program to start");
    const std::string program = programPath(options.arguments.front());
    // These copies and pointer lists are built before fork because allocating memory in the child
    // is not async-signal-safe.
    std::vector<std::string> arguments = options.arguments;
    std::vector<std::string> environment = mergedEnvironment(options.environment);
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);
    const char* folder = options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str();

    int outputEnds[2] = {-1, -1};
    if (options.captureOutput && pipe2(outputEnds, O_CLOEXEC) != 0)
        throw systemError("cannot make a pipe");
    // The child reports a failed exec through this pipe; a successful exec closes it.
    int execEnds[2];
    if (pipe2(execEnds, O_CLOEXEC) != 0)
        throw systemError("cannot make a pipe");
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);

    pid_ = fork();
    if (pid_ < 0) {
        const auto error = systemError("cannot start " + program);
        for (const int descriptor : {outputEnds[0], outputEnds[1], execEnds[0], execEnds[1], devNull})
            if (descriptor >= 0)
                close(descriptor);
        throw error;
    }
    if (pid_ == 0) {
        // dup2 gives the copy no close-on-exec flag, so the standard streams survive execve while
        // the original descriptors close by themselves.
        if (options.captureOutput)
            dup2(outputEnds[1], STDOUT_FILENO);
        else if (options.quiet)
            dup2(devNull, STDOUT_FILENO);
        if (options.quiet)
            dup2(devNull, STDERR_FILENO);
        dup2(devNull, STDIN_FILENO);
        // This comes before execve, so a relative program path with a slash is resolved from the
        // new folder.
        if (folder && chdir(folder) != 0) {
            const int error = errno;
            [[maybe_unused]] const auto written = write(execEnds[1], &error, sizeof error);
            _exit(127);
        }
        execve(program.c_str(), argv.data(), envp.data());
        const int error = errno;
        [[maybe_unused]] const auto written = write(execEnds[1], &error, sizeof error);
        // _exit skips the exit handlers and stream buffers inherited from the parent, which are
        // not the child's to run or flush.
        _exit(127);
    }

    close(devNull);
    // While the parent held its own write end, the read below would never see the pipe close after
    // a successful exec.
    close(execEnds[1]);
    if (options.captureOutput) {
        // For the same reason, the captured output could not reach its end with this copy open.
        close(outputEnds[1]);
        output_ = outputEnds[0];
    }
    int childError = 0;
    // Blocks until the exec is decided: 0 bytes means the pipe closed and the program runs, a
    // whole int is the child's errno.
    const auto got = read(execEnds[0], &childError, sizeof childError);
    close(execEnds[0]);
    if (got == static_cast<ssize_t>(sizeof childError)) {
        // The failed child is reaped here and the pipe closed by hand, as the destructor will not
        // run after the throw.
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        if (output_ >= 0)
            close(output_);
        output_ = -1;
        errno = childError;
        throw systemError("cannot run " + program);
    }
}

// The child is stopped first, then the drain thread joined, and output_ closed last because that
// thread still polls and reads it.
ChildProcess::~ChildProcess()
{
    if (pid_ > 0)
        stop();
    stopDraining_ = true;
    if (drain_.joinable())
        drain_.join();
    if (output_ >= 0)
        close(output_);
}

// Gives nothing at once when output is not captured or a first line was already taken, since a
// second reader would compete with the drain thread. A close before the newline also gives
// nothing.
std::optional<std::string> ChildProcess::readFirstLine(std::chrono::milliseconds timeout)
{
    if (output_ < 0 || drain_.joinable())
        return std::nullopt;
    const auto deadline = Clock::now() + timeout;
    std::string line;
    for (;;) {
        if (!readableBefore(output_, deadline))
            return std::nullopt;
        // One byte at a time: what follows the line is not ours to take.
        char byte = 0;
        const auto got = read(output_, &byte, 1);
        if (got <= 0)
            return std::nullopt;
        if (byte == '\n')
            break;
        line += byte;
    }
    drain_ = std::thread([this] { drainOutput(); });
    return line;
}

void ChildProcess::drainOutput()
{
    char buffer[4096];
    // Polling in steps of 100 ms lets the thread notice stopDraining_ even when a silent pipe
    // stays open.
    while (!stopDraining_) {
        pollfd watched{output_, POLLIN, 0};
        if (poll(&watched, 1, 100) <= 0)
            continue;
        if (read(output_, buffer, sizeof buffer) <= 0)
            return;
    }
}

// Not a pure query: it reaps a child that has ended, and the status stays available from waitFor()
// and stop().
bool ChildProcess::running()
{
    return pid_ > 0 && !waitFor(0ms);
}

std::optional<int> ChildProcess::waitFor(std::chrono::milliseconds timeout)
{
    // waitpid() delivers a status only once, so later calls answer from this copy.
    if (status_)
        return status_;
    if (pid_ <= 0)
        return std::nullopt;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(pid_, &status, WNOHANG);
        if (ended == pid_ || (ended < 0 && errno == ECHILD)) {
            status_ = status;
            // Once reaped, the number may be given to another process, so it must not be signalled
            // again.
            pid_ = -1;
            return status_;
        }
        // Checked after waitpid(), so a timeout of 0 still looks once.
        if (Clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(2ms);
    }
}

// May be called again after the child has ended: no signal is sent and the stored status is
// returned, or -1 when there is none.
int ChildProcess::stop(std::chrono::milliseconds grace)
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        if (!waitFor(grace)) {
            kill(pid_, SIGKILL);
            waitFor(std::chrono::milliseconds(5000));
        }
    }
    return status_.value_or(-1);
}

std::optional<std::string> ChildProcess::readAllOutput(std::chrono::milliseconds timeout)
{
    if (output_ < 0 || drain_.joinable())
        return std::nullopt;
    const auto deadline = Clock::now() + timeout;
    std::string output;
    char buffer[4096];
    for (;;) {
        if (!readableBefore(output_, deadline))
            return std::nullopt;
        const auto got = read(output_, buffer, sizeof buffer);
        if (got <= 0)
            return output;
        output.append(buffer, static_cast<std::size_t>(got));
    }
}

std::optional<std::string> runCommand(const std::vector<std::string>& arguments,
                                      std::chrono::milliseconds timeout,
                                      const std::vector<std::string>& environment)
{
    ChildOptions options;
    options.arguments = arguments;
    options.environment = environment;
    options.captureOutput = true;
    ChildProcess child(options);
    const auto output = child.readAllOutput(timeout);
    if (!output) {
        child.stop(std::chrono::milliseconds(100));
        return std::nullopt;
    }
    // The end of the output does not prove that the program has exited, so its status is waited
    // for separately.
    const auto status = child.waitFor(timeout);
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        return std::nullopt;
    return output;
}

} // namespace bench
