/*
 * Translates the command-line options into the node's settings, builds the node, fault plan,
 * optional log and station, and hands the station to the serving loop of the chosen transport.
 * That loop's return value becomes the exit code.
 */
#include "Simulator.h"

#include "Events.h"
#include "FaultPlan.h"
#include "Lines.h"
#include "RequestLog.h"
#include "Station.h"

#include <chrono>
#include <memory>

namespace heatnode {

NodeSettings nodeSettings(const SimulatorOptions& options, double clockStart)
{
    NodeSettings settings;
    settings.layout = {options.flagBase, options.valueBase, options.wordOrder};
    settings.speed = options.speed;
    settings.clockSpeed = options.clockSpeed;
    settings.clockStart = options.clockStart ? static_cast<double>(fromLocalCalendar(*options.clockStart)) : clockStart;

    // The model's day starts at the reported clock's time of day.
    const CalendarTime start = localCalendar(static_cast<std::time_t>(settings.clockStart));
    // A clock starting at 08:05:30 gives 28800 + 300 + 30 = 29130 seconds.
    settings.model.startSecondOfDay = start.hour * 3600.0 + start.minute * 60.0 + start.second;
    settings.model.seed = options.seed;
    settings.model.requiredHotWater = options.requiredHotWater;
    settings.model.errorLamp = options.faults.errorLamp;
    return settings;
}

int runSimulator(const SimulatorOptions& options)
{
    installStopHandlers();
    // Declared before the station, which keeps only a raw pointer to it, so the log is destroyed
    // after the station. It stays null without a log file, and the station then skips logging.
    std::unique_ptr<RequestLog> log;
    if (!options.logFile.empty())
        log = std::make_unique<RequestLog>(options.logFile);

    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The wall-clock time only seeds the reported clock; the node's own time base is
    // HeatNode::Clock, the clock the station later passes to refresh.
    HeatNode node(nodeSettings(options, now), HeatNode::Clock::now());
    FaultPlan plan(options.faults);
    Station station(options.station, options.transport == Transport::Tcp, node, plan, log.get());

    switch (options.transport) {
    case Transport::Pty:
        return servePseudoTerminal(options, station);
    case Transport::Serial:
        return serveSerial(options, station);
    case Transport::Tcp:
        break;
    }
    return serveTcp(options, station);
}

} // namespace heatnode
