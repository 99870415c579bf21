// Bytes on the line per poll cycle over Modbus RTU, held against the protocol
// minimum for the two blocks, and the wire time that means at 38400 8N2.
//
// heatnode-sim serves a pseudo-terminal; a relay passes every byte between it
// and a second pseudo-terminal that the driver opens, counting each way. The
// same count is taken for two bare libmodbus reads through the same relay.
//
//   bench_line_bytes [--cycles N]
#include "BareBlockReads.h"
#include "ByteRelay.h"
#include "CommandLine.h"
#include "DriverCycle.h"
#include "SimulatorProcess.h"
#include "Statistics.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <iostream>

namespace {

using Clock = std::chrono::steady_clock;
using bench::fixed;

constexpr int baud = 38400;
constexpr int bitsPerCharacter = 11; // start, 8 data, 2 stop
// Sets how many silent intervals are added to the wire time; the byte counts do not depend on it.
constexpr int framesPerCycle = 4;    // two requests, two answers

// RTU: station, function, first register (2), count (2), CRC (2).
constexpr int readRequestBytes = 8;
// Station, function, byte count, the registers, CRC (2).
constexpr int readAnswerBytes(int registers) { return 3 + 2 * registers + 2; }

// Bytes in each direction, used both for the relay's running totals and for the share of a single
// cycle.
struct Traffic
{
    std::uint64_t toStation = 0;
    std::uint64_t fromStation = 0;
    std::uint64_t total() const { return toStation + fromStation; }
};

// Lowest and highest are kept per direction, so their totals need not belong to one cycle: 8 out +
// 40 in and 16 out + 30 in give a lowest total of 38. The two totals are equal exactly when
// neither direction varied between cycles.
struct Count
{
    // Starts at the largest value, so that the first cycle replaces it.
    Traffic lowest{~0ull, ~0ull};
    Traffic highest;
    Traffic sum;
    std::vector<double> cycleMicroseconds;
    int cycles = 0;
};

// The relay's counters run on from cycle to cycle, so each cycle's share is the difference between
// the readings before and after it. Bytes that pass before the first reading, such as those of
// connecting, are left out.
Count countCycles(const bench::ByteRelay& relay, int cycles, const std::function<void()>& cycle)
{
    Count count;
    for (int i = 0; i < cycles; ++i) {
        const Traffic before{relay.toStation(), relay.fromStation()};
        const auto start = Clock::now();
        cycle();
        // The clock is read before the counters and the bookkeeping, which keeps them out of the
        // cycle's time.
        count.cycleMicroseconds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        const Traffic one{relay.toStation() - before.toStation, relay.fromStation() - before.fromStation};
        count.lowest = {std::min(count.lowest.toStation, one.toStation), std::min(count.lowest.fromStation, one.fromStation)};
        count.highest = {std::max(count.highest.toStation, one.toStation), std::max(count.highest.fromStation, one.fromStation)};
        count.sum = {count.sum.toStation + one.toStation, count.sum.fromStation + one.fromStation};
        ++count.cycles;
    }
    return count;
}

// Gives averages per cycle, so at least one cycle has to have been counted. The range is added
// only when the cycles differed.
std::string describe(const std::string& label, const Count& count, int minimum)
{
    const double perCycle = static_cast<double>(count.sum.total()) / count.cycles;
    std::string text = label;
    // Pads the label to 34 columns so that the figures line up; a longer label is kept whole.
    text.resize(std::max<std::size_t>(text.size(), 34), ' ');
    text += fixed(static_cast<double>(count.sum.toStation) / count.cycles, 1) + " out + "
            + fixed(static_cast<double>(count.sum.fromStation) / count.cycles, 1) + " in = " + fixed(perCycle, 1)
            + " bytes per cycle";
    if (count.lowest.total() != count.highest.total())
        text += " (from " + std::to_string(count.lowest.total()) + " to " + std::to_string(count.highest.total()) + ")";
    text += ", " + fixed(perCycle / minimum, 3) + "x minimum";
    return text;
}

// Milliseconds on the wire for `bytes` characters and `frames` frames, each
// frame followed by a silent interval of `gapCharacters` characters.
double wireMilliseconds(double bytes, int frames, double gapCharacters)
{
    // At 38400 baud, 11 bits take 1000 * 11 / 38400 = 0.286 ms. For 100 bytes in 4 frames with
    // gaps of 3.5 characters, that makes 114 characters, or about 32.7 ms.
    const double characterMs = 1000.0 * bitsPerCharacter / baud;
    return (bytes + frames * gapCharacters) * characterMs;
}

int run(int cycles)
{
    bench::RunningSimulator simulator = bench::startSimulator({"--pty"});
    // Declared after the simulator, so the relay is destroyed first, while the simulator's end of
    // the line still exists.
    bench::ByteRelay relay(simulator.where);
    // The driver is given the relay's pseudo-terminal and not the simulator's; otherwise its bytes
    // would pass uncounted.
    const std::string connection = "serialPort:" + relay.driverPath() + "/" + std::to_string(baud) + "/8/2";

    const int valueRegisters = bench::BareBlockReads::valueCount();
    const int flagRegisters = bench::BareBlockReads::flagCount();
    // For example, blocks of 10 and 2 registers would need 8 + 25 + 8 + 9 = 50 bytes.
    const int minimum = readRequestBytes + readAnswerBytes(valueRegisters) + readRequestBytes
                        + readAnswerBytes(flagRegisters);

    Count driverCount;
    {
        auto driver = bench::connectedDriver(connection);
        driverCount = countCycles(relay, cycles, [&] { bench::driverCycle(*driver); });
    } // released: the driver closes the line before the bare reads open it
    Count bareCount;
    {
        // Goes through the same relay with the same number of cycles, so that the two counts can
        // be compared directly.
        bench::BareBlockReads bare = bench::BareBlockReads::rtu(relay.driverPath());
        bareCount = countCycles(relay, cycles, [&] { bare.readBoth(); });
    }

    const double perCycle = static_cast<double>(driverCount.sum.total()) / driverCount.cycles;
    const double ratio = perCycle / minimum;
    const double characterMs = 1000.0 * bitsPerCharacter / baud;
    // The goal is judged on the lowest and highest totals and not on the printed ratio, since an
    // average of 1.0 could hide one cycle above the minimum and another below it. Wire times are
    // calculated from the byte count, because pseudo-terminals do not pace bytes by baud rate.
    // With 0 frames the formula gives the characters alone. The fixed silences add 4 * 1.75 = 7
    // ms, against about 4 ms for 3.5 characters at this speed.
    std::cout << "== bytes on the line per poll cycle, Modbus RTU through a counting relay, " << cycles
              << " cycles each\n"
              << "protocol minimum:                 " << readRequestBytes << " + "
              << readAnswerBytes(valueRegisters) << " (value block, " << valueRegisters << " registers) + "
              << readRequestBytes << " + " << readAnswerBytes(flagRegisters) << " (flag block, " << flagRegisters
              << " registers) = " << minimum << " bytes\n"
              << describe("driver cycle:", driverCount, minimum) << '\n'
              << describe("bare libmodbus, 2 reads:", bareCount, minimum) << '\n'
              << "ratio driver / minimum: " << fixed(ratio, 3) << "; goal 1.0: "
              << (driverCount.lowest.total() == static_cast<std::uint64_t>(minimum)
                          && driverCount.highest.total() == static_cast<std::uint64_t>(minimum)
                      ? "met"
                      : "MISSED")
              << '\n'
              << "wire time at " << baud << " 8N2, " << bitsPerCharacter << " bits a character ("
              << fixed(characterMs * 1000, 1) << " us): " << fixed(wireMilliseconds(perCycle, 0, 0), 2)
              << " ms of characters; " << fixed(wireMilliseconds(perCycle, framesPerCycle, 3.5), 2)
              << " ms with a 3.5-character silence after each of the " << framesPerCycle << " frames\n"
              << "  (" << fixed(wireMilliseconds(perCycle, 0, 0) + framesPerCycle * 1.75, 2)
              << " ms with the fixed 1.75 ms silence usual above 19200 baud; the station's turnaround is not counted)\n"
              << "cycle time over the pseudo-terminals (no baud-rate pacing): median "
              << fixed(bench::summarize(driverCount.cycleMicroseconds).median, 1) << " us driver, "
              << fixed(bench::summarize(bareCount.cycleMicroseconds).median, 1) << " us bare\n";
    // A missed goal shows in the report and not in the exit status.
    return 0;
}

} // namespace

// Returns 1 only when an exception ends the run. The option is read inside the try, so an
// exception from there is reported the same way.
int main(int argc, char** argv)
{
    try {
        return run(bench::intOption(argc, argv, "--cycles", 100));
    } catch (const std::exception& error) {
        // Goes to the error stream, which keeps it apart from a report redirected to a file.
        std::cerr << "bench_line_bytes: " << error.what() << '\n';
        return 1;
    }
}
