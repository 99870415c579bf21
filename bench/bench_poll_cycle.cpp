// Poll cycle against heatnode-sim over Modbus TCP on loopback, held against the
// protocol floor: two bare libmodbus reads of the same blocks on a context of
// our own. Both run in one process against one simulator, interleaved in rounds
// (the order swapped every round) so that drift of the machine hits both alike.
// The real poll loop is run last with an instant clock to show what it adds.
//
//   bench_poll_cycle [--rounds R] [--cycles N]     (R rounds of N cycles each)
#include "BareBlockReads.h"
#include "CommandLine.h"
#include "DriverCycle.h"
#include "SimulatorProcess.h"
#include "Statistics.h"

#include "link/ProcessDataMap.h"
#include "monitor/PollThread.h"
#include "platform/TickCounter.h"

#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>

namespace {

using Clock = std::chrono::steady_clock;
using bench::fixed;

double microseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

void timeInto(std::vector<double>& samples, int count, const std::function<void()>& step)
{
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        step();
        samples.push_back(microseconds(Clock::now() - start));
    }
}

// Real ticks, but the wait after each cycle returns at once: the loop runs
// cycle after cycle, and what it costs beyond the driver calls shows.
class InstantClock final : public kalvix::PollClock
{
public:
    std::uint32_t tickCount() override { return kalvix::tickCount(); }
    void wait(std::uint32_t) override {}
    void wake() override {}
};

// Notes the end of every cycle (its last lamp) and stops the loop after `cycles`.
class CycleEndSink final : public kalvix::ReadingSink
{
public:
    CycleEndSink(std::atomic<bool>& running, int cycles) : running_(running), left_(cycles) {}

    void showText(const char*, std::string) override {}
    void showLamp(const char* control, kalvix::Bulb) override
    {
        if (std::strcmp(control, kalvix::datamap::flagReadings.back().control) != 0)
            return;
        ends.push_back(Clock::now());
        if (--left_ == 0)
            running_ = false;
    }
    void pollFailed(std::string kind, std::string message) override
    {
        failure = kind + ": " + message;
    }

    std::vector<Clock::time_point> ends;
    std::string failure;

private:
    std::atomic<bool>& running_;
    int left_;
};

std::string line(const std::string& label, const bench::Summary& s)
{
    std::string text = label;
    text.resize(std::max<std::size_t>(text.size(), 46), ' ');
    return text + "median " + fixed(s.median, 1) + " us   p99 " + fixed(s.p99, 1) + " us";
}

int run(int rounds, int cycles)
{
    bench::RunningSimulator simulator = bench::startTcpSimulator();
    const std::string connection = "tcp:127.0.0.1:" + std::to_string(simulator.tcpPort);
    auto driver = bench::connectedDriver(connection);
    bench::BareBlockReads bare = bench::BareBlockReads::tcp(simulator.tcpPort);

    const auto driverStep = [&] { bench::driverCycle(*driver); };
    const auto bareStep = [&] { bare.readBoth(); };

    // Warm both paths (connections, caches, the simulator's first answers).
    std::vector<double> ignored;
    timeInto(ignored, 50, driverStep);
    timeInto(ignored, 50, bareStep);

    std::vector<double> driverTimes;
    std::vector<double> bareTimes;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            timeInto(driverTimes, cycles, driverStep);
            timeInto(bareTimes, cycles, bareStep);
        } else {
            timeInto(bareTimes, cycles, bareStep);
            timeInto(driverTimes, cycles, driverStep);
        }
    }
    const bench::Summary driverSummary = bench::summarize(driverTimes);
    const bench::Summary bareSummary = bench::summarize(bareTimes);
    const double ratio = driverSummary.median / bareSummary.median;

    // The poll loop itself, on the same driver.
    std::atomic<bool> running{true};
    std::mutex driverLock;
    InstantClock clock;
    kalvix::DecimalSeparator separator;
    CycleEndSink sink(running, cycles + 1);
    kalvix::PollContext context{running, *driver, driverLock, sink, clock, separator};
    const int loopResult = kalvix::pollThread(context);
    if (loopResult != 0)
        throw std::runtime_error("the poll loop failed: " + sink.failure);
    std::vector<double> loopTimes;
    for (std::size_t i = 1; i < sink.ends.size(); ++i)
        loopTimes.push_back(microseconds(sink.ends[i] - sink.ends[i - 1]));
    const bench::Summary loopSummary = bench::summarize(loopTimes);

    std::cout << "== poll cycle over Modbus TCP on 127.0.0.1 against heatnode-sim: " << rounds
              << " interleaved rounds of " << cycles << " cycles each\n"
              << line("driver cycle (2 ReadData + 20 GetValue)", driverSummary) << '\n'
              << line("bare libmodbus (2 reads, " + std::to_string(bench::BareBlockReads::valueCount())
                          + " + " + std::to_string(bench::BareBlockReads::flagCount()) + " registers)",
                      bareSummary)
              << '\n'
              << "ratio driver / bare, median: " << fixed(ratio, 2) << "x (p99 "
              << fixed(driverSummary.p99 / bareSummary.p99, 2) << "x); goal within 1.2x: "
              << (ratio <= 1.2 ? "met" : "MISSED") << '\n'
              << line("pollThread loop, instant clock, per cycle", loopSummary) << " = "
              << fixed(loopSummary.median / bareSummary.median, 2) << "x bare\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(bench::intOption(argc, argv, "--rounds", 20), bench::intOption(argc, argv, "--cycles", 250));
    } catch (const std::exception& error) {
        std::cerr << "bench_poll_cycle: " << error.what() << '\n';
        return 1;
    }
}
