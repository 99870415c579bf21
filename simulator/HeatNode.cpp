/*
 * Keeps a register store and a heating model in step. refresh runs the model on and copies its
 * readings, clock and lamps into the registers; takeWrite goes the other way and hands on the
 * commands that a write overlapped. Commands are read back out of the store, so the write must
 * have landed there before takeWrite is called. Both the model's time and the reported clock hang
 * on last_, which moves only in refresh.
 */
#include "HeatNode.h"

#include "PackedClock.h"

#include "link/ProcessDataMap.h"

#include <cmath>
#include <iterator>

namespace heatnode {

namespace map = kalvix::datamap;

namespace {

constexpr int pairRegisters = 4; // two 32-bit words
constexpr int singleRegisters = 2;

// Both ranges are half-open. A write of 2 registers from 10 meets a value of 2 registers at 11 (10
// < 13 and 11 < 12) but misses one at 12 (12 < 12 fails).
bool overlaps(int first, int count, int start, int length)
{
    return first < start + length && start < first + count;
}

} // namespace

HeatNode::HeatNode(const NodeSettings& settings, Clock::time_point start)
    : settings_(settings),
      start_(start),
      last_(start),
      model_(settings.model),
      registers_(settings.layout.registerCount())
{
    const auto& layout = settings_.layout;
    // takeSetpoint reads a whole float even when a write touched only one of its registers, so the
    // other half must already hold a meaningful value.
    registers_.setSingle(layout.valueRegister(map::utlumSetpointOffset), model_.readings().attenuation, layout.order);
    registers_.setSingle(layout.valueRegister(map::posuvSetpointOffset), model_.readings().shift, layout.order);
    registers_.setSingle(layout.valueRegister(map::sklonSetpointOffset), model_.readings().slope, layout.order);
    const int pump = layout.flagRegister(map::pumpModeOffset);
    registers_.setWord(pump, map::cerpAutPair.element0, layout.order);
    // Each element is a 32-bit word, so element 1 lies two registers after element 0.
    registers_.setWord(pump + 2, map::cerpAutPair.element1, layout.order);
    const int setback = layout.flagRegister(map::setbackOffset);
    registers_.setWord(setback, map::utlumOffPair.element0, layout.order);
    registers_.setWord(setback + 2, map::utlumOffPair.element1, layout.order);
    showReadings();
}

std::time_t HeatNode::reportedTime() const
{
    // Counts real time, untouched by settings_.speed. With clockStart 1000 and clockSpeed 2, 10.3
    // s after the start gives floor(1020.6) = 1020.
    const double elapsed = std::chrono::duration<double>(last_ - start_).count();
    return static_cast<std::time_t>(std::floor(settings_.clockStart + elapsed * settings_.clockSpeed));
}

void HeatNode::refresh(Clock::time_point now)
{
    // A now that is not later than last_ leaves the model alone, so time never runs back. At speed
    // 60, 2 real seconds advance it by 120.
    if (now > last_) {
        model_.advance(std::chrono::duration<double>(now - last_).count() * settings_.speed);
        last_ = now;
    }
    // Runs even when no time has passed, so that commands just taken show and client writes into
    // the read blocks are overwritten.
    showReadings();
}

void HeatNode::showReadings()
{
    const auto& layout = settings_.layout;
    const Readings readings = model_.readings();
    // Must follow the order of map::valueReadings; the assertion below catches a differing count
    // but not swapped entries.
    const float values[] = {readings.outdoor, readings.requiredHotWater, readings.hotWater, readings.valvePosition,
                            readings.attenuation, readings.shift, readings.slope};
    static_assert(std::size(values) == map::valueReadings.size());
    for (std::size_t i = 0; i < map::valueReadings.size(); ++i)
        registers_.setSingle(layout.valueRegister(map::valueReadings[i].offset), values[i], layout.order);

    // All four clock values come from one conversion, so they cannot disagree across a minute or
    // midnight.
    const PackedClock clock = packClock(localCalendar(reportedTime()));
    registers_.setSingle(layout.valueRegister(map::hoursMinutesOffset), clock.hoursMinutes, layout.order);
    registers_.setSingle(layout.valueRegister(map::dayMonthOffset), clock.dayMonth, layout.order);
    registers_.setSingle(layout.valueRegister(map::secondsOffset), clock.seconds, layout.order);
    registers_.setSingle(layout.valueRegister(map::yearOffset), clock.year, layout.order);

    const Lamps lamps = model_.lamps();
    // Bound to the order of map::flagReadings in the same way.
    const bool lit[] = {lamps.tankCharging, lamps.setback, lamps.pump, lamps.valveClosing, lamps.valveOpening,
                        lamps.error, lamps.overheat90, lamps.overheat95, lamps.valveClosed};
    static_assert(std::size(lit) == map::flagReadings.size());
    for (std::size_t i = 0; i < map::flagReadings.size(); ++i)
        registers_.setWord(layout.flagRegister(map::flagReadings[i].offset), lit[i] ? 1u : 0u, layout.order);
}

void HeatNode::takeWrite(int first, int count)
{
    const auto& layout = settings_.layout;
    // One write may span several commands, so each is tested on its own, and touching a single
    // register of a command is enough to have it taken.
    for (const int offset : {map::utlumSetpointOffset, map::posuvSetpointOffset, map::sklonSetpointOffset}) {
        if (overlaps(first, count, layout.valueRegister(offset), singleRegisters))
            takeSetpoint(offset);
    }
    if (overlaps(first, count, layout.flagRegister(map::pumpModeOffset), pairRegisters))
        takePumpMode();
    if (overlaps(first, count, layout.flagRegister(map::setbackOffset), pairRegisters))
        takeSetback();
}

void HeatNode::takeSetpoint(int byteOffset)
{
    const auto& layout = settings_.layout;
    // The float goes on as written, NaN included; the model then shuts the valve and lights the
    // error lamp.
    const float value = registers_.single(layout.valueRegister(byteOffset), layout.order);
    if (byteOffset == map::utlumSetpointOffset)
        model_.setAttenuation(value);
    else if (byteOffset == map::posuvSetpointOffset)
        model_.setShift(value);
    else
        model_.setSlope(value);
}

// Element 0 asks for automatic; without it element 1 asks for a manual run, and
// neither means manual off.
void HeatNode::takePumpMode()
{
    const auto& layout = settings_.layout;
    const int pair = layout.flagRegister(map::pumpModeOffset);
    // A word that is not zero counts as set, not just 1.
    if (registers_.word(pair, layout.order) != 0)
        model_.setPumpMode(PumpMode::Automatic);
    else if (registers_.word(pair + 2, layout.order) != 0)
        model_.setPumpMode(PumpMode::ManualOn);
    else
        model_.setPumpMode(PumpMode::ManualOff);
}

// Element 1 asks for off and wins over element 0, which asks for on; neither
// leaves the setback as it is.
void HeatNode::takeSetback()
{
    const auto& layout = settings_.layout;
    const int pair = layout.flagRegister(map::setbackOffset);
    if (registers_.word(pair + 2, layout.order) != 0)
        model_.setSetback(false);
    else if (registers_.word(pair, layout.order) != 0)
        model_.setSetback(true);
}

} // namespace heatnode
