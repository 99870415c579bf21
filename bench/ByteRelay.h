// A relay between two pseudo-terminals that counts the bytes each way: the
// station (heatnode-sim) on one, a new one of ours for the driver on the other.
// Pseudo-terminals ignore the baud rate, so the counts are what a real line
// would carry and the relay adds no timing of its own worth speaking of.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace bench {

class ByteRelay
{
public:
    // Opens `stationPath` raw and a new pseudo-terminal for the driver. Throws
    // std::runtime_error when either cannot be had.
    explicit ByteRelay(const std::string& stationPath);
    ~ByteRelay();
    ByteRelay(const ByteRelay&) = delete;
    ByteRelay& operator=(const ByteRelay&) = delete;

    // The device the driver opens.
    const std::string& driverPath() const { return driverPath_; }

    std::uint64_t toStation() const { return toStation_; }
    std::uint64_t fromStation() const { return fromStation_; }

private:
    void run();
    void closeAll();

    std::string driverPath_;
    int driverMaster_ = -1;
    int driverSlave_ = -1; // held so that the master does not hang up between clients
    int station_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::atomic<std::uint64_t> toStation_{0};
    std::atomic<std::uint64_t> fromStation_{0};
    std::thread thread_;
};

} // namespace bench
