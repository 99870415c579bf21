// A program the benchmark starts and always ends: the simulator, the panel, the
// X server. The destructor stops it (SIGTERM, then SIGKILL after a grace time),
// so no child outlives a benchmark that fails half way.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace bench {

struct ChildOptions
{
    std::vector<std::string> arguments;  // arguments[0]: a path, or a name looked up in PATH
    std::vector<std::string> environment; // NAME=value, added to ours or replacing ours
    std::string workingDirectory;         // empty: ours
    bool captureOutput = false;           // stdout to a pipe that readFirstLine() reads
    bool quiet = true;                    // stdout (unless captured) and stderr to /dev/null
};

class ChildProcess
{
public:
    // Throws std::runtime_error when the program cannot be started.
    explicit ChildProcess(const ChildOptions& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // The first line of captured output, without its newline; nothing when none
    // came within `timeout`. The rest of the output is then read and dropped in
    // the background, so the child never blocks on a full pipe.
    std::optional<std::string> readFirstLine(std::chrono::milliseconds timeout);
    // All captured output up to its end; nothing when it has not ended within `timeout`.
    std::optional<std::string> readAllOutput(std::chrono::milliseconds timeout);

    bool running();
    // Waits for it to end by itself, up to `timeout`; its waitpid() status, or nothing.
    std::optional<int> waitFor(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL when it has not ended within `grace`; its status.
    int stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

private:
    void drainOutput();

    pid_t pid_ = -1;
    int output_ = -1;
    std::optional<int> status_;
    std::atomic<bool> stopDraining_{false};
    std::thread drain_;
};

// Runs a short command to its end (killed after `timeout`) and returns its
// output; nothing when it failed or ran too long.
std::optional<std::string> runCommand(const std::vector<std::string>& arguments,
                                      std::chrono::milliseconds timeout,
                                      const std::vector<std::string>& environment = {});

} // namespace bench
