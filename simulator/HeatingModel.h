// The heating node's physics, small and deterministic: the same settings and the
// same sequence of calls give the same readings, whatever the wall clock says.
//
//   outdoor      2.5 - 7.5 cos(2 pi (t - 4 h) / 24 h) plus noise of at most 0.3 K,
//                coldest (-5) at 04:00, warmest (+10) at 16:00 of the simulated day
//   supply       shift + slope * (20 - outdoor), less attenuation while setback is on
//   pump M1      automatic: runs while supply > 20; manual: on or off as set
//   valve RVa    moves toward (supply - 20) / (80 - 20) * 100 % while the pump runs,
//                toward 0 when it stops, 100 % in 120 s, resting within 0.5 % of its
//                target but driven onto an end stop; RVb+ / RVb- lit while it
//                opens / closes, "Zavři HU" lit while it is fully closed
//   tank TUV     charges (T1 lit) at 0.04 K/s once 5 K below the required
//                temperature until it reaches it, loses heat toward 15 degC with a
//                4 h time constant; UT90 / UT95 lit above 90 / 95, UT95 cuts charging
//   error        lit when asked to be, when the curve asks for supply water outside
//                0..90 degC or not a number, or while UT95 is lit
#pragma once

#include <cstdint>

namespace heatnode {

enum class PumpMode { Automatic, ManualOn, ManualOff };

struct ModelSettings
{
    std::uint64_t seed = 1;
    double startSecondOfDay = 12 * 3600.0; // simulated time of day at the start
    float requiredHotWater = 55.0f;
    float hotWater = 48.0f; // tank temperature at the start
    bool errorLamp = false;
};

struct Readings
{
    float outdoor = 0;
    float requiredHotWater = 0;
    float hotWater = 0;
    float valvePosition = 0; // %
    float attenuation = 0;
    float shift = 0;
    float slope = 0;
};

struct Lamps
{
    bool tankCharging = false; // T1
    bool setback = false;      // S1
    bool pump = false;         // M1
    bool valveClosing = false; // RVb-
    bool valveOpening = false; // RVb+
    bool error = false;
    bool overheat90 = false; // UT90
    bool overheat95 = false; // UT95
    bool valveClosed = false; // Zavři HU
};

class HeatingModel
{
public:
    static constexpr float defaultAttenuation = 0.0f;
    static constexpr float defaultShift = 20.0f;
    static constexpr float defaultSlope = 1.0f;

    explicit HeatingModel(const ModelSettings& settings = {});

    // Moves simulated time on; negative or non-finite spans are ignored.
    void advance(double seconds);

    void setAttenuation(float value) { attenuation_ = value; }
    void setShift(float value) { shift_ = value; }
    void setSlope(float value) { slope_ = value; }
    void setSetback(bool on) { setback_ = on; }
    void setPumpMode(PumpMode mode) { pumpMode_ = mode; }

    bool setback() const { return setback_; }
    PumpMode pumpMode() const { return pumpMode_; }
    double secondOfDay() const { return secondOfDay_; }

    double supplySetpoint() const;
    double outdoor() const;
    Readings readings() const;
    Lamps lamps() const;

private:
    void step(double seconds);
    bool pumpRuns() const;
    double valveTarget() const;
    double valveDrive() const;
    bool overheat95() const { return hotWater_ > 95.0; }

    ModelSettings settings_;
    double secondOfDay_;
    double elapsed_ = 0; // simulated seconds since the start, for the noise
    float attenuation_ = defaultAttenuation;
    float shift_ = defaultShift;
    float slope_ = defaultSlope;
    bool setback_ = false;
    PumpMode pumpMode_ = PumpMode::Automatic;
    double valve_ = 0;
    double hotWater_;
    bool charging_ = false;
};

// The outdoor temperature's noise at a simulated time: a straight line between
// values drawn once per simulated minute from the seed, so it does not depend on
// how time was stepped.
double outdoorNoise(std::uint64_t seed, double elapsedSeconds);

} // namespace heatnode
