// What the real panel costs while it polls at 1 Hz: CPU time (share of one
// core) and resident memory over a long run, sampled from /proc.
//
// Xvfb on a free display, heatnode-sim on a pseudo-terminal linked as COM1 in a
// port map of our own, kalvix in a working folder with the sample lamp files;
// "Připojit" is pressed with xdotool, so the panel connects with its default
// texts ("serialPort:COM1/38400/8/2", station 1), as an operator's would.
//
//   bench_panel_idle [--seconds S] [--every N]   (measure S seconds, sample every N)
#include "ChildProcess.h"
#include "CommandLine.h"
#include "PanelFolder.h"
#include "ProcessUsage.h"
#include "RequestLogWatch.h"
#include "SimulatorProcess.h"
#include "Statistics.h"
#include "VirtualScreen.h"

#include <chrono>
#include <exception>
#include <iostream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using bench::fixed;

// The "Připojit" button's centre in the window (its place in tform1.ui).
constexpr int connectButtonX = 264 + 75 / 2;
constexpr int connectButtonY = 56 + 21 / 2;
// Start-up work of the first cycles (pages touched once) is not idle cost.
constexpr auto settleTime = 3s;
constexpr std::int64_t noiseKb = 8; // two pages

struct Sample
{
    double second = 0;
    bench::ProcessUsage usage;
};

bench::ProcessUsage usageOf(const bench::ChildProcess& panel)
{
    const auto usage = bench::processUsage(panel.pid());
    if (!usage)
        throw std::runtime_error("kalvix has gone");
    return *usage;
}

int run(int seconds, int every)
{
    bench::VirtualScreen screen;
    bench::PanelFolder folder;
    bench::RunningSimulator simulator =
        bench::startSimulator({"--pty", folder.portMap() + "/com1", "--log", folder.requestLog()});
    bench::RequestLogWatch requests(folder.requestLog());

    bench::ChildOptions options;
    options.arguments = {bench::programBeside("kalvix")};
    options.workingDirectory = folder.panel();
    options.environment = {"DISPLAY=" + screen.display(), "KALVIX_PORT_MAP=" + folder.portMap(),
                           "QT_QPA_PLATFORM=xcb", "XDG_RUNTIME_DIR=" + folder.runtime()};
    bench::ChildProcess panel(options);

    const auto window = screen.findWindow("Kalvix (Morvane)", 10s);
    const auto at = window ? screen.origin(*window) : std::nullopt;
    if (!at)
        throw std::runtime_error("the kalvix window did not appear on " + screen.display());
    if (!screen.click(at->first + connectButtonX, at->second + connectButtonY))
        throw std::runtime_error("xdotool could not press \"Připojit\"");
    if (!requests.nextOf(3, -1, 5s))
        throw std::runtime_error("kalvix did not start polling after \"Připojit\"");

    std::this_thread::sleep_for(settleTime);
    requests.skipToEnd();

    std::vector<Sample> samples;
    const auto start = Clock::now();
    samples.push_back({0, usageOf(panel)});
    int reads = 0;
    for (int second = every; second <= seconds; second += every) {
        const auto due = start + std::chrono::seconds(second);
        while (const auto request = requests.next(std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now())))
            reads += request->function == 3 ? 1 : 0;
        std::this_thread::sleep_until(due);
        samples.push_back({std::chrono::duration<double>(Clock::now() - start).count(), usageOf(panel)});
    }

    const Sample& first = samples.front();
    const Sample& last = samples.back();
    const double wall = last.second - first.second;
    const double cpuShare = 100.0 * (last.usage.cpuSeconds - first.usage.cpuSeconds) / wall;
    const double onCpuShare = 100.0 * (last.usage.onCpuSeconds - first.usage.onCpuSeconds) / wall;
    const std::int64_t growthKb = last.usage.residentKb - first.usage.residentKb;
    // A leak keeps growing; the allocator's and Qt's caches settle early. So the
    // verdict is on the second half of the run, and a page or two of it is the
    // allocator's noise, not a trend.
    const Sample& middle = samples[samples.size() / 2];
    const std::int64_t lateGrowthKb = last.usage.residentKb - middle.usage.residentKb;

    std::cout << "== kalvix polling heatnode-sim at 1 Hz over RTU (pseudo-terminal as COM1), Xvfb "
              << screen.display() << ", " << seconds << " s measured after " << settleTime.count()
              << " s settling\n"
              << "block reads seen by the simulator: " << reads << " in " << fixed(wall, 1) << " s ("
              << fixed(reads / wall / 2, 2) << " cycles a second)\n";
    for (const Sample& sample : samples)
        std::cout << "  t=" << fixed(sample.second, 1) << " s  cpu " << fixed(sample.usage.cpuSeconds, 2)
                  << " s  on-cpu " << fixed(sample.usage.onCpuSeconds, 4) << " s  rss "
                  << sample.usage.residentKb << " kB\n";
    std::cout << "CPU: " << fixed(cpuShare, 3) << " % of one core (clock ticks), " << fixed(onCpuShare, 3)
              << " % (scheduler nanoseconds); goal under 0.1 %: " << (cpuShare < 0.1 && onCpuShare < 0.1 ? "met" : "MISSED")
              << '\n';
    for (const auto& [id, thread] : last.usage.threads) {
        const auto before = first.usage.threads.find(id);
        const double since = before == first.usage.threads.end() ? 0 : before->second.onCpuSeconds;
        std::cout << "  thread " << id << " (" << thread.name << "): "
                  << fixed(100.0 * (thread.onCpuSeconds - since) / wall, 3) << " %\n";
    }
    std::cout << "resident memory: " << fixed(first.usage.residentKb / 1024.0, 1) << " MB at the start, "
              << fixed(last.usage.residentKb / 1024.0, 1) << " MB at the end, peak "
              << fixed(last.usage.peakResidentKb / 1024.0, 1) << " MB; goal under 40 MB: "
              << (last.usage.peakResidentKb < 40 * 1024 ? "met" : "MISSED") << '\n'
              << "growth: " << growthKb << " kB over the run, " << lateGrowthKb << " kB from t="
              << fixed(middle.second, 0) << " s on (pages are 4 kB); goal no growth: "
              << (lateGrowthKb <= noiseKb ? "met" : "MISSED") << " (within " << noiseKb << " kB)\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(bench::intOption(argc, argv, "--seconds", 60), bench::intOption(argc, argv, "--every", 10));
    } catch (const std::exception& error) {
        std::cerr << "bench_panel_idle: " << error.what() << '\n';
        return 1;
    }
}
