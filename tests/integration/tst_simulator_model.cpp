// The simulated heating node's physics: outdoor day, heating curve, pump, mixing
// valve, hot-water tank and the error flag, driven through simulated time only.

#include "HeatingModel.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace heatnode;

// Drives a HeatingModel through simulated seconds and checks what it reports back through
// readings, lamps and its pump mode. Each test builds its own model, usually with a fixed start
// time and seed, changes settings through the setters, moves time with advance() and then
// compares. Nothing waits on a real clock, so results repeat exactly. Expected temperatures come
// from a daily cosine with a small seeded noise on top, so tests either allow for that noise or
// compute from the model's own outdoor value. PumpMode is declared as a metatype so that it can be
// a column in a test table.
Q_DECLARE_METATYPE(heatnode::PumpMode)

namespace {

constexpr double hour = 3600.0;

// Fixes the time of day and the noise seed and leaves the other settings at their defaults. Most
// callers pass 4 * hour, where the outdoor curve is at its -5 degC minimum and the presets give a
// setpoint of about 20 + 1 * (20 + 5) = 45 degC.
ModelSettings at(double secondOfDay, std::uint64_t seed = 1)
{
    ModelSettings settings;
    settings.startSecondOfDay = secondOfDay;
    settings.seed = seed;
    return settings;
}

// Runs the model on in one-second steps until the condition holds, at most limit seconds.
template <typename Condition>
bool runUntil(HeatingModel& model, double limit, Condition condition)
{
    for (double t = 0; t < limit; t += 1) {
        // Tested before each step, so a condition that already holds returns without moving time,
        // and the model stops within one second of the change. Checks that follow rely on this to
        // see the state right at a threshold.
        if (condition())
            return true;
        model.advance(1);
    }
    // The loop leaves after its last step without looking again, so a condition met exactly at the
    // limit is caught here.
    return condition();
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot named before the suffix, which then runs once per row and reads its columns with
// QFETCH; column names and types must match on both sides.
class TestSimulatorModel : public QObject
{
    Q_OBJECT

private slots:
    void startsWithThePanelsPresets()
    {
        const HeatingModel model;
        const Readings readings = model.readings();
        QCOMPARE(readings.attenuation, 0.0f);
        QCOMPARE(readings.shift, 20.0f);
        QCOMPARE(readings.slope, 1.0f);
        QCOMPARE(readings.requiredHotWater, 55.0f);
        QVERIFY(!model.lamps().setback);
        QCOMPARE(model.pumpMode(), PumpMode::Automatic);
    }

    void outdoorFollowsTheDay_data()
    {
        QTest::addColumn<double>("secondOfDay");
        QTest::addColumn<double>("expected");
        QTest::newRow("coldest at 04:00") << 4 * hour << -5.0;
        QTest::newRow("warmest at 16:00") << 16 * hour << 10.0;
        QTest::newRow("mean at 10:00") << 10 * hour << 2.5;
        QTest::newRow("mean at 22:00") << 22 * hour << 2.5;
        // The curve is 2.5 - 7.5 * cos of the angle since 04:00, one turn a day. Midnight lies 4 h
        // before the minimum, an angle of -60 degrees, so this gives 2.5 - 3.75 = -1.25 degC.
        QTest::newRow("midnight") << 0.0 << 2.5 - 7.5 * std::cos(-2 * M_PI * 4 / 24);
    }

    void outdoorFollowsTheDay()
    {
        QFETCH(double, secondOfDay);
        QFETCH(double, expected);
        const HeatingModel model(at(secondOfDay));
        // 0.3 K is the largest noise allowed, the same bound noiseIsSeededAndSmall() checks; the
        // 1e-9 only absorbs rounding.
        QVERIFY2(std::abs(model.outdoor() - expected) <= 0.3 + 1e-9, qPrintable(QString::number(model.outdoor())));
    }

    void dayWrapsAround()
    {
        HeatingModel model(at(23 * hour));
        model.advance(5 * hour); // to 04:00 of the next day
        QVERIFY(std::abs(model.secondOfDay() - 4 * hour) < 1e-6);
        // The minimum of -5 plus at most 0.3 K of noise is -4.7, so this holds for any seed.
        QVERIFY(model.outdoor() < -4.6);
    }

    // The noise must not depend on how time was cut into steps, or the same run at
    // another --speed or poll rate would see another outdoor temperature.
    void outdoorDoesNotDependOnStepping()
    {
        HeatingModel once(at(6 * hour));
        HeatingModel stepped(at(6 * hour));
        once.advance(3 * hour + 17.5);
        for (int i = 0; i < 3 * 3600; ++i)
            stepped.advance(1);
        stepped.advance(17.5);
        QVERIFY(std::abs(once.outdoor() - stepped.outdoor()) < 1e-6);
    }

    void noiseIsSeededAndSmall()
    {
        double biggest = 0;
        bool seedsDiffer = false;
        // 37 s does not divide a minute, so the samples fall at changing places within it instead
        // of hitting the same phase each time.
        for (double t = 0; t < 6 * hour; t += 37) {
            const double a = outdoorNoise(1, t);
            QCOMPARE(outdoorNoise(1, t), a); // deterministic
            seedsDiffer = seedsDiffer || a != outdoorNoise(2, t);
            biggest = std::max(biggest, std::abs(a));
        }
        QVERIFY(seedsDiffer);
        QVERIFY(biggest <= 0.3);
        QVERIFY(biggest > 0.05); // there is some
        // Continuous across a minute's edge.
        QVERIFY(std::abs(outdoorNoise(7, 60 - 1e-6) - outdoorNoise(7, 60)) < 1e-6);
    }

    void heatingCurve_data()
    {
        QTest::addColumn<float>("shift");
        QTest::addColumn<float>("slope");
        QTest::addColumn<float>("attenuation");
        QTest::addColumn<bool>("setback");
        QTest::newRow("presets") << 20.0f << 1.0f << 0.0f << false;
        // At about -5 degC outside this asks for 25 + 1.6 * 25 = 65 degC, against 45 for the
        // presets. The last row gives 45 - 8 = 37.
        QTest::newRow("steeper") << 25.0f << 1.6f << 0.0f << false;
        QTest::newRow("attenuation ignored while setback is off") << 20.0f << 1.0f << 8.0f << false;
        QTest::newRow("setback lowers by the attenuation") << 20.0f << 1.0f << 8.0f << true;
    }

    void heatingCurve()
    {
        QFETCH(float, shift);
        QFETCH(float, slope);
        QFETCH(float, attenuation);
        QFETCH(bool, setback);
        HeatingModel model(at(4 * hour));
        model.setShift(shift);
        model.setSlope(slope);
        model.setAttenuation(attenuation);
        model.setSetback(setback);
        // Taken from the model's own outdoor value, noise included, which is why the tolerance can
        // be 1e-9 instead of 0.3 K.
        const double expected = shift + slope * (20 - model.outdoor()) - (setback ? attenuation : 0);
        QVERIFY(std::abs(model.supplySetpoint() - expected) < 1e-9);
        QCOMPARE(model.lamps().setback, setback);
        const Readings readings = model.readings();
        QCOMPARE(readings.shift, shift);
        QCOMPARE(readings.slope, slope);
        QCOMPARE(readings.attenuation, attenuation);
    }

    void pumpMode_data()
    {
        QTest::addColumn<PumpMode>("mode");
        QTest::addColumn<float>("shift");
        QTest::addColumn<bool>("runs");
        // At 04:00 the presets ask for about 45 degC; a shift of -10 asks for about 15.
        QTest::newRow("automatic, heat wanted") << PumpMode::Automatic << 20.0f << true;
        QTest::newRow("automatic, no heat wanted") << PumpMode::Automatic << -10.0f << false;
        QTest::newRow("manual on, no heat wanted") << PumpMode::ManualOn << -10.0f << true;
        QTest::newRow("manual off, heat wanted") << PumpMode::ManualOff << 20.0f << false;
    }

    void pumpMode()
    {
        QFETCH(PumpMode, mode);
        QFETCH(float, shift);
        QFETCH(bool, runs);
        HeatingModel model(at(4 * hour));
        model.setShift(shift);
        model.setPumpMode(mode);
        QCOMPARE(model.lamps().pump, runs);
    }

    void valveStartsSettled()
    {
        // No advance() here: the valve must already stand at its target after construction, or
        // every new model would begin with a valve movement.
        const HeatingModel model(at(4 * hour));
        const Lamps lamps = model.lamps();
        QVERIFY(!lamps.valveOpening);
        QVERIFY(!lamps.valveClosing);
        // The valve maps 20 degC to 0 % and 80 degC to 100 %. A setpoint of 45 gives 25 / 60 *
        // 100, about 41.7 %.
        const double expected = (model.supplySetpoint() - 20) / 60 * 100;
        // Reported in tenths of a per cent.
        QVERIFY(std::abs(model.readings().valvePosition - expected) <= 0.05 + 1e-6);
    }

    void valveOpensAtItsOwnPace()
    {
        HeatingModel model(at(4 * hour, 3));
        const float before = model.readings().valvePosition;
        model.setShift(40); // target about 33 % further open
        QVERIFY(model.lamps().valveOpening);
        QVERIFY(!model.lamps().valveClosing);
        model.advance(12); // a full stroke takes 120 s
        const float after = model.readings().valvePosition;
        // 12 s of a 120 s stroke is 10 %. The upper bound proves the valve does not jump to its
        // target, the lower one that it really travels.
        QVERIFY(after > before + 9.0f);
        QVERIFY(after <= before + 10.0f + 0.01f);
        // About 23 % is left to travel, roughly 28 s, so the limit of 120 s is ample.
        QVERIFY(runUntil(model, 120, [&] { return !model.lamps().valveOpening; }));
        const double target = (model.supplySetpoint() - 20) / 60 * 100;
        // The opening lamp may go out slightly short of the target, so half a per cent is accepted
        // here.
        QVERIFY(std::abs(model.readings().valvePosition - target) <= 0.5 + 0.01);
    }

    void valveClosesWhenThePumpStops()
    {
        HeatingModel model(at(4 * hour));
        QVERIFY(!model.lamps().valveClosed);
        model.setPumpMode(PumpMode::ManualOff);
        QVERIFY(model.lamps().valveClosing);
        // From about 41.7 % the way down takes some 50 s; the limit is longer than a full stroke.
        QVERIFY(runUntil(model, 130, [&] { return model.lamps().valveClosed; }));
        // QCOMPARE's tolerance for floats is relative, so against 0 only an exact zero passes: the
        // valve has to end on its stop, not near it.
        QCOMPARE(model.readings().valvePosition, 0.0f);
        QVERIFY(!model.lamps().valveClosing);
        QVERIFY(!model.lamps().valveOpening);
    }

    void valveStaysWithinItsStroke()
    {
        HeatingModel model(at(4 * hour));
        // 20 + 50 * 25 is about 1270 degC, far past the 80 degC that means fully open. The opening
        // lamp must still go out at the end stop, although the setpoint is never reached.
        model.setSlope(50); // asks for far more than fully open
        model.advance(600);
        QCOMPARE(model.readings().valvePosition, 100.0f);
        QVERIFY(!model.lamps().valveOpening);
    }

    void tankChargesToTheRequiredTemperature()
    {
        HeatingModel model; // 48 degC in a tank that should hold 55
        QVERIFY(model.lamps().tankCharging);
        QVERIFY(runUntil(model, 600, [&] { return !model.lamps().tankCharging; }));
        QVERIFY(std::abs(model.readings().hotWater - 55.0f) < 0.1f);
        // Cools slowly and charges again once 5 K below.
        model.advance(3600);
        // An hour of cooling must not restart the charging: between 50 and 55 degC the tank keeps
        // its last state, otherwise it would switch on and off around 55.
        QVERIFY(!model.lamps().tankCharging);
        QVERIFY(model.readings().hotWater < 55.0f);
        QVERIFY(runUntil(model, 6 * 3600, [&] { return model.lamps().tankCharging; }));
        QVERIFY(model.readings().hotWater < 50.1f);
    }

    void overheatThermostats()
    {
        ModelSettings settings;
        // Set above 95 so that charging cannot end by reaching the setpoint; only the 95 degC
        // thermostat can stop it.
        settings.requiredHotWater = 97;
        settings.hotWater = 85;
        HeatingModel model(settings);
        QVERIFY(!model.lamps().overheat90);
        QVERIFY(!model.lamps().error);
        QVERIFY(runUntil(model, 600, [&] { return model.lamps().overheat90; }));
        // Looked at in the very second the 90 degC lamp comes on, which shows that the two
        // thermostats trip one after the other.
        QVERIFY(!model.lamps().overheat95);
        QVERIFY(runUntil(model, 600, [&] { return model.lamps().overheat95; }));
        const Lamps hot = model.lamps();
        QVERIFY(hot.overheat90);
        QVERIFY(!hot.tankCharging); // UT95 cuts the charging
        QVERIFY(hot.error);
        QVERIFY(model.readings().hotWater < 95.1f);
    }

    void errorFlag_data()
    {
        QTest::addColumn<float>("slope");
        QTest::addColumn<float>("shift");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<bool>("error");
        QTest::newRow("presets") << 1.0f << 20.0f << false << false;
        QTest::newRow("asked for") << 1.0f << 20.0f << true << true;
        // With about -5 degC outside the curve asks for 20 + 4 * 25 = 120 degC; the next row gives
        // -40 + 25 = -15.
        QTest::newRow("curve above 90 degC") << 4.0f << 20.0f << false << true;
        QTest::newRow("curve below 0 degC") << 1.0f << -40.0f << false << true;
        // Comparisons such as NaN > 90 and NaN < 0 are both false, so a plain range check would
        // miss this case.
        QTest::newRow("curve not a number") << 1.0f << std::numeric_limits<float>::quiet_NaN() << false << true;
    }

    void errorFlag()
    {
        QFETCH(float, slope);
        QFETCH(float, shift);
        QFETCH(bool, forced);
        QFETCH(bool, error);
        ModelSettings settings = at(4 * hour);
        settings.errorLamp = forced;
        HeatingModel model(settings);
        model.setSlope(slope);
        model.setShift(shift);
        QCOMPARE(model.lamps().error, error);
    }

    // A setpoint that is not a number is reported back as written, but it must not
    // poison the valve or the pump.
    void notANumberSetpointKeepsThePhysicsSound()
    {
        HeatingModel model(at(4 * hour));
        model.setShift(std::numeric_limits<float>::quiet_NaN());
        // Long enough for a full stroke, so the valve has time to close completely from about 41.7
        // %.
        model.advance(300);
        const Readings readings = model.readings();
        QVERIFY(std::isnan(readings.shift));
        QCOMPARE(readings.valvePosition, 0.0f);
        QVERIFY(!model.lamps().pump);
        model.setShift(20);
        model.advance(300);
        // Recovery is the point: had NaN entered the stored valve position, a valid shift could
        // not bring it back. The target is again about 41.7 %.
        QVERIFY(model.readings().valvePosition > 30.0f);
    }

    void advanceIgnoresNonsense_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::newRow("negative") << -100.0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
    }

    void advanceIgnoresNonsense()
    {
        QFETCH(double, seconds);
        HeatingModel model(at(8 * hour));
        const double before = model.secondOfDay();
        model.advance(seconds);
        // Comparing with the earlier time also catches a NaN clock, since NaN equals no ordinary
        // number.
        QCOMPARE(model.secondOfDay(), before);
    }

    // A very fast demo clock may ask for weeks in one go: the result must still
    // be sound (finite, within the valve's stroke, the tank near its setpoint).
    void longSpanStaysSound()
    {
        HeatingModel model(at(8 * hour));
        // A whole number of days, so the time of day must come back to 08:00.
        model.advance(30 * 24 * 3600.0);
        const Readings readings = model.readings();
        QVERIFY(std::isfinite(readings.outdoor));
        QVERIFY(readings.valvePosition >= 0 && readings.valvePosition <= 100);
        // The tank swings between about 50 and 55 degC as it cools and recharges; the wider bounds
        // leave room for coarser steps over such a span.
        QVERIFY(readings.hotWater > 45 && readings.hotWater < 56);
        QVERIFY(std::abs(model.secondOfDay() - 8 * hour) < 1);
    }
};

// Starts a QCoreApplication, so no display is needed. The .moc include below is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSimulatorModel)
#include "tst_simulator_model.moc"
