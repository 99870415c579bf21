// What a running process costs, read from /proc: CPU time and resident memory.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace bench {

struct ThreadUsage
{
    std::string name;
    double onCpuSeconds = 0;
};

struct ProcessUsage
{
    double cpuSeconds = 0;       // user + system, all threads, from /proc/PID/stat (clock ticks)
    double onCpuSeconds = 0;     // the live threads' time on a CPU, from schedstat (nanoseconds)
    std::int64_t residentKb = 0; // VmRSS
    std::int64_t peakResidentKb = 0; // VmHWM
    std::map<pid_t, ThreadUsage> threads; // by thread id
};

// Nothing once the process is gone.
std::optional<ProcessUsage> processUsage(pid_t pid);

} // namespace bench
