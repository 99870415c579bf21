// The heating node as its registers show it: where readings, lamps and the clock
// land (bases, word order), how written commands reach the model, and the
// register store's 32-bit packing. Runs with TZ=UTC so local times are fixed.

#include "HeatNode.h"
#include "PackedClock.h"
#include "RegisterStore.h"

#include "link/ProcessDataMap.h"

#include <QtTest>

#include <chrono>
#include <stdexcept>

using namespace heatnode;
using kalvix::registermap::WordOrder;
namespace map = kalvix::datamap;

// Checks a HeatNode from the client's side, through the registers it fills and the commands it
// takes from them. A Fixture plays the client: it stores raw values in the RegisterStore, reports
// the written range with takeWrite() and calls refresh(), after which the read blocks show the
// outcome. Time enters only as the time point given to refresh(), and both speeds are zero unless
// a test sets one, so values stay still between steps. Separate tests cover the store's word order
// and bounds and the packing of date and time into floats. The metatypes let PumpMode and
// WordOrder serve as table columns.
Q_DECLARE_METATYPE(heatnode::PumpMode)
Q_DECLARE_METATYPE(kalvix::registermap::WordOrder)

namespace {

// Fields run year, month, day, hour, minute, second: 24 December 2024, 08:05:30. Day, month, hour
// and minute all differ, so a mix-up between them shows in the registers.
const CalendarTime christmasMorning{2024, 12, 24, 8, 5, 30};

// Sets the node's two separate clocks to the same moment: the reported one as a count of seconds,
// the model's as seconds since midnight, here 8 * 3600 + 5 * 60 + 30 = 29130. With both speeds at
// zero neither moves, whatever time refresh() is given.
NodeSettings settingsAt(const CalendarTime& start, AreaLayout layout = {})
{
    NodeSettings settings;
    settings.layout = layout;
    settings.clockStart = static_cast<double>(fromLocalCalendar(start));
    settings.clockSpeed = 0;
    settings.speed = 0;
    settings.model.startSecondOfDay = start.hour * 3600.0 + start.minute * 60.0 + start.second;
    return settings;
}

// An arbitrary fixed zero for the node's time. Refreshing with this same value means that no time
// has passed since construction.
const HeatNode::Clock::time_point origin{};

// A node together with the layout it was built with, so that tests can name fields by byte offset
// and leave bases and word order to the layout. Values and flags both take four bytes, that is two
// 16-bit registers.
struct Fixture
{
    explicit Fixture(const NodeSettings& settings = settingsAt(christmasMorning)) : node(settings, origin), layout(settings.layout) {}

    float value(int byteOffset) { return node.registers().single(layout.valueRegister(byteOffset), layout.order); }
    std::uint32_t flag(int byteOffset) { return node.registers().word(layout.flagRegister(byteOffset), layout.order); }

    void writeSingle(int byteOffset, float value)
    {
        const int address = layout.valueRegister(byteOffset);
        node.registers().setSingle(address, value, layout.order);
        // Changing the store alone is not a command. takeWrite() tells the node which registers a
        // client wrote, here the two of one float, and refresh() then brings the read blocks up to
        // date.
        node.takeWrite(address, 2);
        node.refresh(origin);
    }

    void writePair(int byteOffset, std::uint32_t element0, std::uint32_t element1)
    {
        const int address = layout.flagRegister(byteOffset);
        node.registers().setWord(address, element0, layout.order);
        node.registers().setWord(address + 2, element1, layout.order);
        // Both elements are stored before the node is told, and as one range of four registers, so
        // the pair is judged as a whole. Reported one by one, a change from 1,0 to 0,1 would pass
        // through 0,0 or 1,1, which have meanings of their own.
        node.takeWrite(address, 4);
        node.refresh(origin);
    }

    HeatNode node;
    AreaLayout layout;
};

} // namespace

class TestSimulatorNode : public QObject
{
    Q_OBJECT

private slots:
    // The byte patterns a client sees: libmodbus's own float setters get these wrong.
    void storePacksSingles_data()
    {
        QTest::addColumn<WordOrder>("order");
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        // 21.5 is 0x41AC0000 as an IEEE 754 single. Its low half is zero, so the -1.1 rows
        // (0xBF8CCCCD) are needed to show that both halves are carried.
        QTest::newRow("21.5 high first") << WordOrder::HighFirst << 21.5f << 0x41AC << 0x0000;
        QTest::newRow("21.5 low first") << WordOrder::LowFirst << 21.5f << 0x0000 << 0x41AC;
        QTest::newRow("-1.1 high first") << WordOrder::HighFirst << -1.1f << 0xBF8C << 0xCCCD;
        QTest::newRow("-1.1 low first") << WordOrder::LowFirst << -1.1f << 0xCCCD << 0xBF8C;
    }

    void storePacksSingles()
    {
        QFETCH(WordOrder, order);
        QFETCH(float, value);
        QFETCH(int, first);
        QFETCH(int, second);
        RegisterStore store(10);
        store.setSingle(4, value, order);
        QCOMPARE(int(store.at(4)), first);
        QCOMPARE(int(store.at(5)), second);
        // The raw registers are compared as well as the value read back: a wrong word order used
        // the same way in setSingle() and single() would cancel out in a round trip.
        QCOMPARE(store.single(4, order), value);
        // The libmodbus mapping must show the same registers as the store, since that is the
        // structure a libmodbus server answers from.
        QCOMPARE(int(store.mapping()->tab_registers[4]), first);
    }

    void storeRefusesRegistersOutside()
    {
        RegisterStore store(10);
        QCOMPARE(store.size(), 10);
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, store.at(10));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, store.set(-1, 0));
        // Register 9 is the last of ten, and a 32-bit word there would also need register 10.
        // Address 8 below is the highest that fits.
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, store.setWord(9, 1, WordOrder::HighFirst)); // half outside
        store.setWord(8, 0x12345678, WordOrder::HighFirst);
        QCOMPARE(store.word(8, WordOrder::HighFirst), 0x12345678u);
    }

    void packsTheClock_data()
    {
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("month");
        QTest::addColumn<float>("hoursMinutes");
        QTest::addColumn<float>("dayMonth");
        QTest::newRow("8:05 on 24.12") << 8 << 5 << 24 << 12 << 8.05f << 24.12f;
        // The second number always takes two decimals: 1 January is 1 + 1/100 = 1.01, while 1.10
        // would mean October.
        QTest::newRow("midnight on 1.1") << 0 << 0 << 1 << 1 << 0.0f << 1.01f;
        QTest::newRow("23:59 on 31.10") << 23 << 59 << 31 << 10 << 23.59f << 31.10f;
    }

    void packsTheClock()
    {
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(int, day);
        QFETCH(int, month);
        QFETCH(float, hoursMinutes);
        QFETCH(float, dayMonth);
        // CalendarTime wants the month before the day, the reverse of the table's columns.
        const PackedClock clock = packClock({2031, month, day, hour, minute, 42});
        QCOMPARE(clock.hoursMinutes, hoursMinutes);
        QCOMPARE(clock.dayMonth, dayMonth);
        QCOMPARE(clock.seconds, 42.0f);
        QCOMPARE(clock.year, 2031.0f);
    }

    void readBlocksCarryTheNode_data()
    {
        QTest::addColumn<int>("flagBase");
        QTest::addColumn<int>("valueBase");
        QTest::addColumn<WordOrder>("order");
        QTest::newRow("default map") << 0 << 1000 << WordOrder::HighFirst;
        QTest::newRow("areas swapped") << 1000 << 0 << WordOrder::HighFirst;
        // Moves both areas and swaps the words, so a base or word order fixed in the node instead
        // of taken from the layout would fail here.
        QTest::newRow("other bases, low word first") << 200 << 5000 << WordOrder::LowFirst;
    }

    void readBlocksCarryTheNode()
    {
        QFETCH(int, flagBase);
        QFETCH(int, valueBase);
        QFETCH(WordOrder, order);
        const AreaLayout layout{flagBase, valueBase, order};
        Fixture f(settingsAt(christmasMorning, layout));
        // The store has to reach 100 registers past the higher base, whichever area that is: 1100
        // registers for the first two rows, 5100 for the last.
        QCOMPARE(f.node.registers().size(), std::max(flagBase, valueBase) + 100);

        // At 08:05 the outdoor temperature lies near -1.1 degC.
        QVERIFY(f.value(0) > -1.5f && f.value(0) < -0.7f);
        QCOMPARE(f.value(4), 55.0f);
        QCOMPARE(f.value(16), 0.0f);
        QCOMPARE(f.value(20), 20.0f);
        QCOMPARE(f.value(24), 1.0f);
        QCOMPARE(f.value(28), 8.05f);
        QCOMPARE(f.value(32), 24.12f);
        QCOMPARE(f.value(36), 30.0f);
        QCOMPARE(f.value(40), 2024.0f);
        // The shift as a client decodes it by hand from the raw registers.
        const int shift = layout.valueRegister(20);
        // 20.0 is 0x41A00000, so its high half 0x41A0 sits in the first register or the second,
        // depending on the word order. Read without single(), so the check does not lean on the
        // store's own decoding.
        QCOMPARE(int(f.node.registers().at(order == WordOrder::HighFirst ? shift : shift + 1)), 0x41A0);

        QCOMPARE(f.flag(0), 1u); // T1: the tank starts below its setpoint
        QCOMPARE(f.flag(4), 0u); // S1: no setback
        QCOMPARE(f.flag(8), 1u); // M1: heat wanted, pump automatic
        QCOMPARE(f.flag(20), 0u);
        for (const auto& reading : map::flagReadings)
            QVERIFY2(f.flag(reading.offset) <= 1u, reading.control);
    }

    void commandRegistersStartAtThePresets()
    {
        Fixture f;
        QCOMPARE(f.value(map::utlumSetpointOffset), 0.0f);
        QCOMPARE(f.value(map::posuvSetpointOffset), 20.0f);
        QCOMPARE(f.value(map::sklonSetpointOffset), 1.0f);
        // The command pairs start out matching the model's state: 1,0 is automatic for the pump
        // and 0,1 is setback off. The second element lies four bytes after the first.
        QCOMPARE(f.flag(map::pumpModeOffset), 1u);
        QCOMPARE(f.flag(map::pumpModeOffset + 4), 0u);
        QCOMPARE(f.flag(map::setbackOffset), 0u);
        QCOMPARE(f.flag(map::setbackOffset + 4), 1u);
    }

    void setpointIsReported_data()
    {
        QTest::addColumn<int>("written");
        QTest::addColumn<int>("reported");
        QTest::addColumn<float>("value");
        // Each setpoint is written at one offset and reported 48 bytes lower, as in 64 - 48 = 16.
        QTest::newRow("attenuation 64 -> 16") << map::utlumSetpointOffset << 16 << 7.5f;
        QTest::newRow("shift 68 -> 20") << map::posuvSetpointOffset << 20 << 22.5f;
        QTest::newRow("slope 72 -> 24") << map::sklonSetpointOffset << 24 << 1.4f;
        QTest::newRow("negative shift") << map::posuvSetpointOffset << 20 << -3.25f;
    }

    void setpointIsReported()
    {
        QFETCH(int, written);
        QFETCH(int, reported);
        QFETCH(float, value);
        Fixture f;
        f.writeSingle(written, value);
        QCOMPARE(f.value(reported), value);
        // The others keep their presets.
        const std::pair<int, float> presets[] = {{16, 0.0f}, {20, 20.0f}, {24, 1.0f}};
        for (const auto& [offset, preset] : presets) {
            // Guards against a write landing in a neighbouring setpoint; the one just written is
            // left out because it no longer holds its preset.
            if (offset != reported)
                QCOMPARE(f.value(offset), preset);
        }
    }

    // A write-single (function 6) of the high half alone still reaches the model.
    void halfASetpointWritten()
    {
        Fixture f;
        const int shift = f.layout.valueRegister(map::posuvSetpointOffset);
        // The preset 20.0 is 0x41A00000 and 21.0 is 0x41A80000, so with the high word first only
        // this register differs.
        f.node.registers().set(shift, 0x41A8); // 21.0 with the low half already 0
        // The range covers one register of a two-register setpoint. The node must react to such a
        // partial overlap and decode the whole float from the store.
        f.node.takeWrite(shift, 1);
        f.node.refresh(origin);
        QCOMPARE(f.value(20), 21.0f);
    }

    void writesElsewhereChangeNoCommand()
    {
        Fixture f;
        RegisterStore& registers = f.node.registers();
        // Into the read block: the node's own value comes back at the next refresh.
        const int reportedShift = f.layout.valueRegister(20);
        registers.setSingle(reportedShift, 99.0f, f.layout.order);
        f.node.takeWrite(reportedShift, 2);
        f.node.refresh(origin);
        QCOMPARE(f.value(20), 20.0f);
        // A spare register keeps what was written and touches nothing.
        registers.set(1050, 1234);
        // Register 1050 belongs to the value area but to no setpoint, so the node must neither act
        // on it nor overwrite it in refresh().
        f.node.takeWrite(1050, 1);
        f.node.refresh(origin);
        QCOMPARE(int(registers.at(1050)), 1234);
        QCOMPARE(f.value(20), 20.0f);
        QCOMPARE(f.node.model().pumpMode(), PumpMode::Automatic);
    }

    void pumpModePair_data()
    {
        QTest::addColumn<uint>("element0");
        QTest::addColumn<uint>("element1");
        QTest::addColumn<PumpMode>("mode");
        QTest::addColumn<bool>("pumpLamp");
        QTest::newRow("cerpAut 1,0") << 1u << 0u << PumpMode::Automatic << true;
        QTest::newRow("cerpManOn 0,1") << 0u << 1u << PumpMode::ManualOn << true;
        QTest::newRow("cerpManOff 0,0") << 0u << 0u << PumpMode::ManualOff << false;
        // When both are set the first element decides. For the pump 0,0 is a command too, manual
        // off, so every combination has a defined mode.
        QTest::newRow("both set: automatic") << 1u << 1u << PumpMode::Automatic << true;
    }

    void pumpModePair()
    {
        QFETCH(uint, element0);
        QFETCH(uint, element1);
        QFETCH(PumpMode, mode);
        QFETCH(bool, pumpLamp);
        Fixture f;
        // The node starts in automatic, so without this step the automatic rows would pass even if
        // the write were ignored.
        f.writePair(map::pumpModeOffset, 0, 0); // start from manual off
        QVERIFY(f.flag(8) == 0u);
        f.writePair(map::pumpModeOffset, element0, element1);
        QCOMPARE(f.node.model().pumpMode(), mode);
        QCOMPARE(f.flag(8), pumpLamp ? 1u : 0u);
    }

    void setbackPair_data()
    {
        QTest::addColumn<bool>("before");
        QTest::addColumn<uint>("element0");
        QTest::addColumn<uint>("element1");
        QTest::addColumn<bool>("after");
        QTest::newRow("utlumOn 1,0") << false << 1u << 0u << true;
        QTest::newRow("utlumOff 0,1") << true << 0u << 1u << false;
        // Unlike the pump pair, 0,0 asks for nothing here and the setback stays as it was. Each
        // such row therefore needs a known state before it.
        QTest::newRow("neither keeps on") << true << 0u << 0u << true;
        QTest::newRow("neither keeps off") << false << 0u << 0u << false;
        QTest::newRow("both: off wins") << true << 1u << 1u << false;
    }

    void setbackPair()
    {
        QFETCH(bool, before);
        QFETCH(uint, element0);
        QFETCH(uint, element1);
        QFETCH(bool, after);
        Fixture f;
        // The preset attenuation is 0, with which switching the setback would not move the supply
        // setpoint at all. With 10 the change can be measured.
        f.writeSingle(map::utlumSetpointOffset, 10.0f);
        f.writePair(map::setbackOffset, before ? 1 : 0, before ? 0 : 1);
        QCOMPARE(f.flag(4), before ? 1u : 0u);
        const double supplyBefore = f.node.model().supplySetpoint();
        f.writePair(map::setbackOffset, element0, element1);
        QCOMPARE(f.flag(4), after ? 1u : 0u);
        QCOMPARE(f.node.model().setback(), after);
        // Switching must shift the supply setpoint by the 10 K of attenuation. The outdoor value
        // cannot blur this, because the model's time stands still.
        if (before != after)
            QVERIFY(std::abs(f.node.model().supplySetpoint() - supplyBefore) > 9.9);
    }

    void reportedClock_data()
    {
        QTest::addColumn<double>("clockSpeed");
        QTest::addColumn<int>("afterSeconds");
        QTest::addColumn<float>("hoursMinutes");
        QTest::addColumn<float>("seconds");
        QTest::addColumn<float>("dayMonth");
        QTest::newRow("stopped") << 0.0 << 10 << 8.05f << 30.0f << 24.12f;
        QTest::newRow("real time") << 1.0 << 10 << 8.05f << 40.0f << 24.12f;
        // 60 * 10 s is ten minutes, so 08:05:30 becomes 08:15:30 and the seconds stay at 30.
        QTest::newRow("a minute a second") << 60.0 << 10 << 8.15f << 30.0f << 24.12f;
        // 3600 * 16 s is 16 hours: 08:05:30 becomes 00:05:30 on the 25th, so the date has to roll
        // over along with the time.
        QTest::newRow("into the next day") << 3600.0 << 16 << 0.05f << 30.0f << 25.12f;
    }

    void reportedClock()
    {
        QFETCH(double, clockSpeed);
        QFETCH(int, afterSeconds);
        QFETCH(float, hoursMinutes);
        QFETCH(float, seconds);
        QFETCH(float, dayMonth);
        NodeSettings settings = settingsAt(christmasMorning);
        settings.clockSpeed = clockSpeed;
        Fixture f(settings);
        f.node.refresh(origin + std::chrono::seconds(afterSeconds));
        QCOMPARE(f.value(28), hoursMinutes);
        QCOMPARE(f.value(36), seconds);
        QCOMPARE(f.value(32), dayMonth);
        QCOMPARE(f.value(40), 2024.0f);
    }

    // --speed moves the model, not the reported clock.
    void speedRunsTheModel()
    {
        NodeSettings settings = settingsAt(christmasMorning);
        settings.speed = 60;
        Fixture f(settings);
        const double start = f.node.model().secondOfDay();
        f.node.refresh(origin + std::chrono::seconds(10));
        // Ten seconds at speed 60 are 600 simulated seconds. The reported clock has its own
        // factor, still zero here, and must keep showing 08:05:30.
        QVERIFY(std::abs(f.node.model().secondOfDay() - (start + 600)) < 1e-6);
        QCOMPARE(f.value(28), 8.05f);
        QCOMPARE(f.value(36), 30.0f);
        // Time never runs backwards.
        f.node.refresh(origin);
        QVERIFY(std::abs(f.node.model().secondOfDay() - (start + 600)) < 1e-6);
    }
};

// Only a QCoreApplication is started, and no network connection is opened: the tests call the node
// and its store directly.
QTEST_GUILESS_MAIN(TestSimulatorNode)
#include "tst_simulator_node.moc"
