/*
 * Advances a small heating simulation in short steps: each step moves the clock, then the valve,
 * then the tank. The outdoor temperature, supply setpoint and valve target are not stored but
 * worked out from the current state on each call, so a changed command shows in the lamps at once,
 * while the valve position and tank temperature change only through advance.
 */
#include "HeatingModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace heatnode {

namespace {

constexpr double secondsPerDay = 24 * 3600.0;
constexpr double coldestSecond = 4 * 3600.0;
constexpr double outdoorMean = 2.5;
constexpr double outdoorSwing = 7.5;
constexpr double noiseAmplitude = 0.3;

constexpr double roomTemperature = 20.0;
constexpr double boilerTemperature = 80.0;
constexpr double supplyLimitLow = 0.0;
constexpr double supplyLimitHigh = 90.0;

constexpr double valveStrokeSeconds = 120.0;
constexpr double valveDeadband = 0.5; // %

constexpr double chargeRate = 0.04; // K/s
constexpr double chargeHysteresis = 5.0;
constexpr double tankAmbient = 15.0;
constexpr double tankTimeConstant = 4 * 3600.0;

constexpr double longestStep = 1.0;
constexpr double mostSteps = 10000;

std::uint64_t splitMix64(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The minute is hashed before the seed is mixed in; a plain seed ^ minute would give seed 1,
// minute 2 the same value as seed 2, minute 1.
double noiseKnot(std::uint64_t seed, std::int64_t minute)
{
    const std::uint64_t bits = splitMix64(seed ^ splitMix64(static_cast<std::uint64_t>(minute)));
    // The shift leaves 53 bits, which a double holds exactly, and the divisor is 2^53. A unit of
    // 0.75 becomes (1.5 - 1) * 0.3 = 0.15.
    const double unit = static_cast<double>(bits >> 11) / 9007199254740992.0; // [0, 1)
    return (2 * unit - 1) * noiseAmplitude;
}

} // namespace

double outdoorNoise(std::uint64_t seed, double elapsedSeconds)
{
    const double minutes = elapsedSeconds / 60.0;
    const double whole = std::floor(minutes);
    const auto minute = static_cast<std::int64_t>(whole);
    const double along = minutes - whole;
    // 90 s is minute 1 and along 0.5, the mean of knots 1 and 2. Neighbouring lines share a knot,
    // so the noise does not jump at a whole minute.
    return noiseKnot(seed, minute) * (1 - along) + noiseKnot(seed, minute + 1) * along;
}

HeatingModel::HeatingModel(const ModelSettings& settings)
    : settings_(settings),
      secondOfDay_(std::fmod(settings.startSecondOfDay, secondsPerDay)),
      hotWater_(settings.hotWater)
{
    // fmod keeps the sign, so -3600 becomes 82800. The negated test also lets NaN in, which then
    // becomes 0.
    if (!(secondOfDay_ >= 0))
        secondOfDay_ = std::isfinite(secondOfDay_) ? secondOfDay_ + secondsPerDay : 0;
    // Needs secondOfDay_ already brought into range, since the target depends on the outdoor
    // temperature.
    valve_ = valveTarget(); // start settled, not with the valve on its way
    // With the default settings 48 <= 55 - 5, so the tank starts out charging.
    charging_ = hotWater_ <= settings_.requiredHotWater - chargeHysteresis;
}

void HeatingModel::advance(double seconds)
{
    if (!(seconds > 0) || !std::isfinite(seconds))
        return;
    // Bounds the work of one call: 3600 s runs in 1 s steps, while 86400 s runs in steps of 8.64
    // s.
    const double stepLength = std::max(longestStep, seconds / mostSteps);
    while (seconds > 0) {
        const double span = std::min(stepLength, seconds);
        step(span);
        seconds -= span;
    }
}

void HeatingModel::step(double seconds)
{
    secondOfDay_ = std::fmod(secondOfDay_ + seconds, secondsPerDay);
    elapsed_ += seconds;

    const double gap = valveDrive();
    if (gap != 0) {
        // The valve covers 100 / 120 = 0.83 % a second, and limiting travel to the gap keeps it
        // from overshooting and hunting.
        const double travel = std::min(std::abs(gap), 100.0 / valveStrokeSeconds * seconds);
        valve_ = std::clamp(valve_ + std::copysign(travel, gap), 0.0, 100.0);
    }

    const double required = settings_.requiredHotWater;
    // Between the two limits charging_ keeps its value: at 52 of 55 a tank that was charging goes
    // on, and one that was cooling goes on cooling.
    if (hotWater_ <= required - chargeHysteresis)
        charging_ = true;
    else if (hotWater_ >= required)
        charging_ = false;
    // The exponential is the exact solution for cooling, so the loss does not depend on the step
    // length.
    hotWater_ = tankAmbient + (hotWater_ - tankAmbient) * std::exp(-seconds / tankTimeConstant);
    // The inner max keeps the cap from pulling down a tank already above the required temperature.
    if (charging_ && !overheat95())
        hotWater_ = std::min(hotWater_ + chargeRate * seconds, std::max(hotWater_, required));
}

// Inside the deadband the drive rests, except that a valve asked to be fully shut
// or fully open is driven onto its end stop.
double HeatingModel::valveDrive() const
{
    const double target = valveTarget();
    const double gap = target - valve_;
    // At target 40 and valve 39.6 the drive rests, but at target 0 and valve 0.3 it runs on;
    // otherwise the fully closed lamp might not light. The sign gives the direction, negative
    // closing.
    const bool toEndStop = (target <= 0 || target >= 100) && gap != 0;
    return std::abs(gap) > valveDeadband || toEndStop ? gap : 0;
}

double HeatingModel::outdoor() const
{
    const double angle = 2 * std::numbers::pi * (secondOfDay_ - coldestSecond) / secondsPerDay;
    // The noise follows elapsed_, not the time of day, so it does not repeat each day.
    return outdoorMean - outdoorSwing * std::cos(angle) + outdoorNoise(settings_.seed, elapsed_);
}

double HeatingModel::supplySetpoint() const
{
    const double curve = shift_ + static_cast<double>(slope_) * (roomTemperature - outdoor());
    return setback_ ? curve - attenuation_ : curve;
}

bool HeatingModel::pumpRuns() const
{
    switch (pumpMode_) {
    case PumpMode::ManualOn:
        return true;
    case PumpMode::ManualOff:
        return false;
    case PumpMode::Automatic:
        break;
    }
    return supplySetpoint() > roomTemperature; // false for NaN
}

double HeatingModel::valveTarget() const
{
    const double supply = supplySetpoint();
    // Without the finite test a setpoint of plus infinity would open the valve fully. Otherwise a
    // supply of 50 gives (50 - 20) / 60, or 50 %.
    if (!pumpRuns() || !std::isfinite(supply))
        return 0;
    return std::clamp((supply - roomTemperature) / (boilerTemperature - roomTemperature) * 100, 0.0, 100.0);
}

namespace {
// Sensors and the valve report in tenths, as a controller's do.
float tenths(double x) { return static_cast<float>(std::round(x * 10.0) / 10.0); }
} // namespace

Readings HeatingModel::readings() const
{
    // The setpoints go out unrounded, so a client reads back the very float it wrote.
    return {tenths(outdoor()),
            settings_.requiredHotWater,
            tenths(hotWater_),
            tenths(valve_),
            attenuation_,
            shift_,
            slope_};
}

Lamps HeatingModel::lamps() const
{
    const double supply = supplySetpoint();
    const double drive = valveDrive();
    Lamps lamps;
    // With a required temperature above 95, charging_ can stay set while the cut-out holds, so the
    // lamp needs both.
    lamps.tankCharging = charging_ && !overheat95();
    lamps.setback = setback_;
    lamps.pump = pumpRuns();
    lamps.valveClosing = drive < 0;
    lamps.valveOpening = drive > 0;
    lamps.overheat90 = hotWater_ > 90.0;
    lamps.overheat95 = overheat95();
    // Written as a negated range test so that NaN, which fails both comparisons, lights the lamp.
    lamps.error = settings_.errorLamp || !(supply >= supplyLimitLow && supply <= supplyLimitHigh)
                  || lamps.overheat95;
    lamps.valveClosed = valve_ <= 0;
    return lamps;
}

} // namespace heatnode
