// The poll cycle against a scripted driver, a scripted clock and a recording sink.
#include "monitor/PollThread.h"
#include "ScriptedKorlink.h"

#include <QTest>

#include <deque>

using namespace kalvix;
using namespace kalvix::automation;
using kalvix::test::ScriptedKorlink;

namespace {

// Ticks come from a queue; every wait is recorded. After `cycles` waits or
// tick pairs, `running` is cleared so that the loop ends.
class ScriptedClock final : public PollClock
{
public:
    // Taken from the front, two per cycle: the tick at its start, then the tick at its end.
    std::deque<std::uint32_t> ticks;
    std::vector<std::uint32_t> waits;
    std::function<void()> onWait;

    std::uint32_t tickCount() override
    {
        // Once the script runs out the last tick repeats, so a later cycle seems to take 0 ms and
        // waits the full 1000. A test that sets no ticks reads 0 throughout.
        if (ticks.empty())
            return last_;
        last_ = ticks.front();
        ticks.pop_front();
        return last_;
    }
    void wait(std::uint32_t ms) override
    {
        // Recorded before the callback runs, so `onWait` sees a count that already includes the
        // current wait; separatorIsReadEachCycle relies on that.
        waits.push_back(ms);
        if (onWait)
            onWait();
    }
    // Nothing ever blocks in `wait`, so there is nothing to wake.
    void wake() override {}

private:
    std::uint32_t last_ = 0;
};

// Texts, lamps and failures share one list, so a test can check their order relative to each other
// as well as their content.
class RecordingSink final : public ReadingSink
{
public:
    std::vector<std::string> shown;
    void showText(const char* control, std::string text) override
    {
        shown.push_back(std::string(control) + "=" + text);
    }
    void showLamp(const char* control, Bulb bulb) override
    {
        shown.push_back(std::string(control) + (bulb == Bulb::On ? "=on" : "=off"));
    }
    void pollFailed(std::string kind, std::string message) override
    {
        shown.push_back("failed " + kind + ": " + message);
    }
};

// Wires the scripted parts into one PollContext. `context` refers to the members above it, so it
// must stay declared after them, and the driver must exist before it is dereferenced.
struct Rig
{
    std::atomic<bool> running{true};
    ComPtr<ScriptedKorlink> driver = ComPtr<ScriptedKorlink>::attach(new ScriptedKorlink);
    std::mutex lock;
    RecordingSink sink;
    ScriptedClock clock;
    DecimalSeparator separator;
    PollContext context{running, *driver, lock, sink, clock, separator};

    // Runs exactly `cycles` cycles: `running` is cleared at the last wait (or
    // at the last cycle's end tick when it takes no wait).
    int run(int cycles = 1)
    {
        // Waits are what is counted: a cycle that takes no wait adds nothing to `done`, so run(2)
        // can span three cycles. A script needs enough cycles that do wait, or a failure, for the
        // loop to end. The callback refers to this local, so it is valid only until run returns.
        int done = 0;
        clock.onWait = [&] {
            if (++done == cycles)
                running = false;
        };
        return pollThread(context);
    }
};

// One block read, then eleven values 4 apart, which fill the 44. Offset 36 comes before 32 because
// the time is put together from 28 and 36, and the date after it from 32 and 40.
const QStringList valueCalls = {
    "ReadData(1,0,44)", "GetValue(0,4)",  "GetValue(4,4)",  "GetValue(8,4)",
    "GetValue(12,4)",   "GetValue(16,4)", "GetValue(20,4)", "GetValue(24,4)",
    "GetValue(28,4)",   "GetValue(36,4)", "GetValue(32,4)", "GetValue(40,4)",
};
// Nine flags 4 apart fill the 36, here in plain ascending order.
const QStringList flagCalls = {
    "ReadData(0,0,36)", "GetValue(0,3)",  "GetValue(4,3)",  "GetValue(8,3)",  "GetValue(12,3)",
    "GetValue(16,3)",   "GetValue(20,3)", "GetValue(24,3)", "GetValue(28,3)", "GetValue(32,3)",
};

// As a QStringList, a failed QCOMPARE names the first entry that differs.
QStringList toList(const std::vector<std::string>& lines)
{
    QStringList out;
    for (const auto& line : lines)
        out << QString::fromStdString(line);
    return out;
}

} // namespace

class TestPollCycle : public QObject
{
    Q_OBJECT

private slots:
    void pacing_data()
    {
        QTest::addColumn<quint32>("t0");
        QTest::addColumn<quint32>("end");
        QTest::addColumn<quint32>("wait");
        // Elapsed time is 250, so 1000 - 250 = 750 remains of the period.
        QTest::newRow("250 ms cycle") << 10000u << 10250u << 750u;
        QTest::newRow("exactly one period") << 10000u << 11000u << 0u;
        QTest::newRow("longer than a period") << 10000u << 11500u << 0u;
        QTest::newRow("instant") << 5u << 5u << 1000u;
        // Starts 296 before the wrap and ends 200 after it: unsigned subtraction gives 496
        // elapsed, leaving 504.
        QTest::newRow("counter wrapped") << quint32(4294967296ull - 296) << 200u << 504u;
        // 296 + 704 is exactly one period across the wrap, so nothing is left to wait.
        QTest::newRow("wrapped, long") << quint32(4294967296ull - 296) << 704u << 0u;
    }
    void pacing()
    {
        QFETCH(quint32, t0);
        QFETCH(quint32, end);
        QFETCH(quint32, wait);
        QCOMPARE(pollWait(t0, end), wait);
    }

    void pacingIsUsedByTheLoop()
    {
        Rig rig;
        // Same numbers as the "counter wrapped" row, this time passing through pollThread.
        rig.clock.ticks = {quint32(4294967296ull - 296), 200};
        QCOMPARE(rig.run(), 0);
        QCOMPARE(rig.clock.waits, std::vector<std::uint32_t>{504});
    }

    void oneCycleCallsInOrder()
    {
        Rig rig;
        // Offsets 28 and 36 give 14:35 and 7, shown as 14:35:7; offsets 32 and 40 give 24.12 and
        // 2024, shown as 24.12.2024.
        rig.driver->values = {{0, 21.3f}, {4, 55.0f},  {8, 48.5f},    {12, 40.0f},
                              {16, 0.0f}, {20, 20.0f}, {24, 1.0f},    {28, 14.35f},
                              {32, 24.12f}, {36, 7.0f}, {40, 2024.0f}};
        // Any nonzero flag must light its lamp: -1 covers a negative value, and 256 one whose low
        // byte is zero. Offsets not listed are expected to show as off.
        rig.driver->flags = {{0, 1}, {8, -1}, {32, 256}};
        // The comma must appear in the readings only; the date keeps its dots.
        rig.separator.set(",");
        rig.clock.ticks = {1000, 1250};
        QCOMPARE(rig.run(), 0);

        QCOMPARE(toList(rig.driver->log), valueCalls + flagCalls);
        QCOMPARE(toList(rig.sink.shown),
                 QStringList({"venkTeplota=21,3", "pozTUV=55", "TUV=48,5", "RVa=40", "utlum=0",
                              "posuv=20", "sklon=1", "time=14:35:7", "date=24.12.2024", "T1=on",
                              "S1=off", "M1=on", "RVbmin=off", "RVbplus=off", "errorVal=off",
                              "UT90=off", "UT95=off", "zavriHU=on"}));
        QCOMPARE(rig.clock.waits, std::vector<std::uint32_t>{750});
    }

    void missingBlocks_data()
    {
        QTest::addColumn<bool>("valueBlock");
        QTest::addColumn<bool>("flagBlock");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("shown");
        // Each block yields nine entries: seven readings plus time and date, or nine lamps. A
        // missing block drops its own nine and leaves the other block's untouched.
        QTest::newRow("no value block") << false << true << QStringList{"ReadData(1,0,44)"} + flagCalls << 9;
        QTest::newRow("no flag block") << true << false << valueCalls + QStringList{"ReadData(0,0,36)"} << 9;
        QTest::newRow("neither block") << false << false
                                       << QStringList{"ReadData(1,0,44)", "ReadData(0,0,36)"} << 0;
    }
    void missingBlocks()
    {
        QFETCH(bool, valueBlock);
        QFETCH(bool, flagBlock);
        QFETCH(QStringList, calls);
        QFETCH(int, shown);
        Rig rig;
        // The two blocks are made missing in different ways, an empty variant here and a null one
        // below, so both kinds are covered.
        if (!valueBlock)
            rig.driver->blockResult[1] = Variant();
        if (!flagBlock)
            rig.driver->blockResult[0] = Variant::null();
        rig.clock.ticks = {0, 40};
        QCOMPARE(rig.run(), 0);
        QCOMPARE(toList(rig.driver->log), calls);
        QCOMPARE(int(rig.sink.shown.size()), shown);
        QCOMPARE(rig.clock.waits, std::vector<std::uint32_t>{960}); // pace kept
    }

    // A reference to an array is not an array: the cycle does not look through it.
    void byReferenceBlockIsNotLookedThrough()
    {
        Rig rig;
        // Both results refer to this local, so it has to outlive the run.
        Variant array = Variant::fromArray(SafeArray(VT_UI1, 0, 44));
        rig.driver->blockResult[1] = Variant::byRef(&array);
        rig.driver->blockResult[0] = Variant::byRef(&array);
        QCOMPARE(rig.run(), 0);
        QCOMPARE(toList(rig.driver->log), QStringList({"ReadData(1,0,44)", "ReadData(0,0,36)"}));
    }

    void notRunningMakesNoCall()
    {
        Rig rig;
        rig.running = false;
        // Calls pollThread directly because no wait will happen; the flag has to be tested before
        // the first cycle, not just after one.
        QCOMPARE(pollThread(rig.context), 0);
        QVERIFY(rig.driver->log.empty());
        QVERIFY(rig.clock.waits.empty());
    }

    void cyclesRepeatUntilStopped()
    {
        Rig rig;
        // Cycle one takes 100 ms and waits 900, cycle two takes 1600 and does not wait, cycle
        // three takes 100 and waits 900. Two waits therefore mean three cycles of calls.
        rig.clock.ticks = {0, 100, 1000, 2600, 2600, 2700};
        QCOMPARE(rig.run(2), 0);
        // The second cycle took 1600 ms and is followed by the third at once.
        QCOMPARE(rig.clock.waits, (std::vector<std::uint32_t>{900, 900}));
        QCOMPARE(int(rig.driver->log.size()), 3 * (valueCalls.size() + flagCalls.size()));
    }

    // Cleared during the wait: no driver call after it.
    void stopDuringWaitEndsWithoutCall()
    {
        Rig rig;
        QCOMPARE(rig.run(1), 0);
        const auto calls = rig.driver->log.size();
        // Exactly one cycle's calls: the flag cleared inside the wait is seen before another block
        // is read.
        QCOMPARE(int(calls), valueCalls.size() + flagCalls.size());
    }

    void failingValueEndsPolling()
    {
        Rig rig;
        rig.driver->values = {{0, 1.5f}, {4, 2.5f}, {8, 3.5f}};
        rig.driver->failGetValueAt = 12;
        // Five waits are allowed but none is reached, so it is the failure that ends the loop,
        // with result 1.
        QCOMPARE(rig.run(5), 1);
        QCOMPARE(toList(rig.driver->log),
                 QStringList({"ReadData(1,0,44)", "GetValue(0,4)", "GetValue(4,4)",
                              "GetValue(8,4)", "GetValue(12,4)"}));
        // Values are shown as they are read, so the three before the failing offset still reach
        // the sink.
        QCOMPARE(toList(rig.sink.shown),
                 QStringList({"venkTeplota=1.5", "pozTUV=2.5", "TUV=3.5",
                              "failed EOleException: Value at offset 12 is not readable"}));
        QVERIFY(rig.clock.waits.empty());
    }

    void failingFlagEndsPolling()
    {
        Rig rig;
        rig.driver->failGetValueAt = 32;
        // Offset 32 exists in both blocks. Without a value block its first read is the flag, so
        // the failure lands there.
        rig.driver->blockResult[1] = Variant();
        QCOMPARE(rig.run(5), 1);
        QCOMPARE(toList(rig.driver->log), QStringList{"ReadData(1,0,44)"} + flagCalls);
        QCOMPARE(int(rig.sink.shown.size()), 9); // eight lamps, then the failure
        QVERIFY(QString::fromStdString(rig.sink.shown.back()).startsWith("failed EOleException"));
    }

    // The separator in force when a cycle starts is the one it shows.
    void separatorIsReadEachCycle()
    {
        Rig rig;
        rig.driver->values = {{0, 21.3f}};
        rig.clock.onWait = [&] {
            // The first wait switches to a comma for cycle two; the second switches back and
            // stops, so the last change is never shown.
            rig.separator.set(rig.clock.waits.size() == 1 ? "," : ".");
            if (rig.clock.waits.size() == 2)
                rig.running = false;
        };
        QCOMPARE(pollThread(rig.context), 0);
        QCOMPARE(QString::fromStdString(rig.sink.shown.front()), "venkTeplota=21.3");
        // Each cycle adds 18 entries, nine texts and nine lamps, so index 18 is the first text of
        // the second cycle.
        QCOMPARE(QString::fromStdString(rig.sink.shown[18]), "venkTeplota=21,3");
    }
};

QTEST_APPLESS_MAIN(TestPollCycle)
#include "tst_pollcycle.moc"
