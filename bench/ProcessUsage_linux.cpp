/*
 * Takes one sample of a process from the text files under /proc. processUsage() reads the
 * process's stat and status files, then threadUsage() walks its task folder for the times of
 * single threads. These files are read one after another, so the figures are close together in
 * time but not one atomic snapshot.
 */
#include "ProcessUsage.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench {

namespace {

// A file that cannot be opened gives nothing, which is how callers learn that a process or thread
// has gone.
std::optional<std::string> fileText(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Takes the digits at the start of the text and stops at the first other character, so "1500 20 3"
// gives 1500. Leading blanks are not skipped; text without a number at its start gives 0.
template <typename Number>
Number number(std::string_view text)
{
    Number value{};
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// utime + stime in clock ticks: fields 14 and 15, counted after the command
// name, which may itself hold blanks and parentheses.
std::optional<double> cpuSeconds(const std::string& stat)
{
    // The last ')' ends the name even in "42 (a) b) S 1". What follows starts with field 3, the
    // state, so field 14 is at index 11 and field 15 at index 12.
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::vector<std::string> after;
    for (std::string field; fields >> field && after.size() < 13;)
        after.push_back(field);
    if (after.size() < 13)
        return std::nullopt;
    const auto ticks = number<long long>(after[11]) + number<long long>(after[12]); // fields 14, 15
    // At 100 ticks a second, 250 ticks make 2.5 seconds.
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Finds the first number after the key: "VmRSS:   5120 kB" gives 5120. A missing key gives 0.
std::int64_t statusKb(const std::string& status, std::string_view key)
{
    const auto at = status.find(key);
    if (at == std::string::npos)
        return 0;
    const auto digits = status.find_first_of("0123456789", at + key.size());
    return digits == std::string::npos ? 0 : number<std::int64_t>(std::string_view(status).substr(digits));
}

// The first schedstat field of each thread: nanoseconds on a CPU.
std::map<pid_t, ThreadUsage> threadUsage(const std::string& folder)
{
    std::map<pid_t, ThreadUsage> threads;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(folder + "/task", ec)) {
        const auto schedstat = fileText(task.path().string() + "/schedstat");
        auto name = fileText(task.path().string() + "/comm");
        // A thread may end between the listing and these reads; it is then left out.
        if (!schedstat || !name)
            continue;
        if (!name->empty() && name->back() == '\n')
            name->pop_back();
        const auto id = number<pid_t>(task.path().filename().string());
        threads[id] = {*name, static_cast<double>(number<long long>(*schedstat)) / 1e9};
    }
    return threads;
}

} // namespace

std::optional<ProcessUsage> processUsage(pid_t pid)
{
    const std::string folder = "/proc/" + std::to_string(pid);
    const auto stat = fileText(folder + "/stat");
    const auto status = fileText(folder + "/status");
    if (!stat || !status)
        return std::nullopt;
    const auto cpu = cpuSeconds(*stat);
    if (!cpu)
        return std::nullopt;
    ProcessUsage usage;
    usage.cpuSeconds = *cpu;
    usage.threads = threadUsage(folder);
    // Only threads still alive are added up, so this sum can fall between two samples when a
    // thread ends.
    for (const auto& [id, thread] : usage.threads)
        usage.onCpuSeconds += thread.onCpuSeconds;
    usage.residentKb = statusKb(*status, "VmRSS:");
    usage.peakResidentKb = statusKb(*status, "VmHWM:");
    return usage;
}

} // namespace bench
