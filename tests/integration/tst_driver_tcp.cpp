// The korlink driver, created through the component registry, against
// heatnode-sim over Modbus TCP on 127.0.0.1: both blocks and their values, a
// setpoint written and reported back, each fault option, and the simulator
// going away and coming back.
#include "DriverTestHarness.h"

#include "link/ProcessDataMap.h"

using namespace drivertest;

// Each test listens on port 0, so the system picks a free port; tcpText() then gives the driver a
// connection text for the address the simulator reported. Test programs can therefore run side by
// side.
class tst_driver_tcp : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row, so a description left by an
    // earlier failure cannot satisfy a later check.
    void init() { clearErrorInfo(); }

    void readsBothBlocks();
    void setpointIsReported_data();
    void setpointIsReported();
    void switchesReachTheStation();
    void faults_data();
    void faults();
    void simulatorGoneAndBack();
};

void tst_driver_tcp::readsBothBlocks()
{
    HeatnodeSim sim({"--tcp", "127.0.0.1:0"}, {});
    QVERIFY(sim.started());
    const auto driver = createDriver();
    QVERIFY(driver);
    QCOMPARE(setConnection(driver, sim.tcpText()), S_OK);
    QCOMPARE(driver->SetStationAddress(1), S_OK);

    Variant block;
    QCOMPARE(driver->ReadData(datamap::valueArea, 0, datamap::valueBlock.length, &block), S_OK);
    QCOMPARE(block.vt(), VARTYPE(VT_ARRAY | VT_UI1));
    QCOMPARE(block.array().count(), 44u);
    // Reads from the block fetched last. A failed GetValue becomes -999, which none of the
    // expected values equals, so it shows up as a mismatch in the QCOMPARE that called it.
    const auto single = [&](int offset) {
        Variant value;
        return driver->GetValue(offset, VT_R4, &value) == S_OK ? value.r4() : -999.0f;
    };
    QCOMPARE(single(4), 55.0f);                        // required hot water
    // Clock values are packed as decimals: 8.05 is 08:05 and 24.12 is 24 December. Seconds and
    // year have values of their own.
    QCOMPARE(single(datamap::hoursMinutesOffset), 8.05f);
    QCOMPARE(single(datamap::dayMonthOffset), 24.12f);
    QCOMPARE(single(datamap::secondsOffset), 7.0f);
    QCOMPARE(single(datamap::yearOffset), 2024.0f);

    QCOMPARE(driver->ReadData(datamap::flagArea, 0, datamap::flagBlock.length, &block), S_OK);
    QCOMPARE(block.array().count(), 36u);
    for (const auto& reading : datamap::flagReadings) {
        Variant flag;
        QCOMPARE(driver->GetValue(reading.offset, VT_I4, &flag), S_OK);
        QCOMPARE(flag.vt(), VARTYPE(VT_I4));
        QVERIFY2(flag.i4() == 0 || flag.i4() == 1, reading.control);
    }
    // The flag block is the last block now: the value block's year is not in it.
    Variant value;
    QCOMPARE(driver->GetValue(40, VT_R4, &value), DISP_E_BADINDEX);
}

void tst_driver_tcp::setpointIsReported_data()
{
    QTest::addColumn<int>("written");
    // The byte offset in the value block where the station repeats the setpoint; it differs from
    // the offset written to.
    QTest::addColumn<int>("reported");
    QTest::addColumn<float>("value");

    QTest::newRow("attenuation") << datamap::utlumSetpointOffset << 16 << 5.5f;
    QTest::newRow("shift") << datamap::posuvSetpointOffset << 20 << 22.5f;
    QTest::newRow("slope") << datamap::sklonSetpointOffset << 24 << 1.4f;
}

void tst_driver_tcp::setpointIsReported()
{
    QFETCH(int, written);
    QFETCH(int, reported);
    QFETCH(float, value);

    HeatnodeSim sim({"--tcp", "127.0.0.1:0"}, {});
    QVERIFY(sim.started());
    const auto driver = createDriver();
    QCOMPARE(setConnection(driver, sim.tcpText()), S_OK);
    // No station address is set here, so the test also relies on the one a new driver starts with
    // being the simulator's.
    QCOMPARE(driver->WriteData(datamap::valueArea, written, Variant::fromR4(value)), S_OK);

    Variant block;
    QCOMPARE(driver->ReadData(datamap::valueArea, 0, 44, &block), S_OK);
    Variant shown;
    QCOMPARE(driver->GetValue(reported, VT_R4, &shown), S_OK);
    QCOMPARE(shown, Variant::fromR4(value));
}

void tst_driver_tcp::switchesReachTheStation()
{
    QTemporaryDir folder;
    const QString logPath = folder.filePath("requests.jsonl");
    HeatnodeSim sim({"--tcp", "127.0.0.1:0"}, {"--log", logPath});
    QVERIFY(sim.started());
    const auto driver = createDriver();
    QCOMPARE(setConnection(driver, sim.tcpText()), S_OK);
    QCOMPARE(driver->SetStationAddress(1), S_OK);

    const auto pump = datamap::cerpManOnPair;
    // A switch is written as a pair of 32-bit elements in one request, which is why each call
    // leaves a single log line with four registers.
    QCOMPARE(driver->WriteData(datamap::flagArea, pump.offset, flagPair(pump.element0, pump.element1)), S_OK);
    const auto setback = datamap::utlumOnPair;
    QCOMPARE(driver->WriteData(datamap::flagArea, setback.offset, flagPair(setback.element0, setback.element1)), S_OK);
    // The simulator is stopped before its log is read, so nothing more can be added to the file.
    sim.stop();

    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    // Trimming removes the final newline, which would otherwise give an empty third entry and
    // break the count.
    const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    // Register 38 is byte 76 of the flag area, two bytes to a register. With the high word first,
    // [0,0,0,1] is element 0 = 0 and element 1 = 1; the next line has them the other way round, at
    // byte 84.
    QCOMPARE(lines[0], QByteArray(R"({"function":16,"station":1,"address":38,"count":4,"values":[0,0,0,1]})"));
    QCOMPARE(lines[1], QByteArray(R"({"function":16,"station":1,"address":42,"count":4,"values":[0,1,0,0]})"));
}

void tst_driver_tcp::faults_data()
{
    // Qt Test needs the columns before any row. A row added here has to fill all five, in the
    // order set by addFaultColumns().
    addFaultColumns();
    addCommonFaultRows();
    // A gateway that closes every connection after one request: each call
    // opens a new one by itself.
    QTest::newRow("connection closed after each request")
        << QStringList{"--close-after", "1"} << ";timeout=300;retries=1" << "VVV" << "" << "";
}

void tst_driver_tcp::faults()
{
    QFETCH(QStringList, faults);
    QFETCH(QString, options);

    HeatnodeSim sim({"--tcp", "127.0.0.1:0"}, faults);
    QVERIFY(sim.started());
    const auto driver = createDriver();
    QCOMPARE(setConnection(driver, sim.tcpText(options)), S_OK);
    checkFaultRow(driver);
}

void tst_driver_tcp::simulatorGoneAndBack()
{
    auto sim = std::make_unique<HeatnodeSim>(QStringList{"--tcp", "127.0.0.1:0"}, QStringList{});
    QVERIFY(sim->started());
    // The port was chosen by the system, so it is kept: the second simulator must listen on the
    // same one, as the driver's connection text stays unchanged.
    const QString where = sim->where();
    const auto driver = createDriver();
    QCOMPARE(setConnection(driver, sim->tcpText(";timeout=200;retries=1")), S_OK);
    QString failure;
    QCOMPARE(readValueBlock(driver, failure), 'V');

    sim->stop();
    // A refused connection counts as no answer for block reads, but the write reports
    // HRESULT_NOT_READY, not the HRESULT_TIMEOUT of a silent station.
    QCOMPARE(readValueBlock(driver, failure), 'N');
    QCOMPARE(readValueBlock(driver, failure), 'N');
    QCOMPARE(driver->WriteData(1, 68, Variant::fromR4(20.0f)), HRESULT_NOT_READY);
    const QString text = description();
    QVERIFY2(text.contains("TCP connection to " + where + " cannot be opened: Connection refused"),
             qPrintable(text));
    // Byte 68 of the value area is register 1000 + 68 / 2 = 1034, and a 32-bit value takes two
    // registers.
    QVERIFY2(text.contains("the write to registers 1034-1035 was not done"), qPrintable(text));

    // The new simulator is built before the assignment destroys the old one, so the port is free
    // only because of the stop() above.
    sim = std::make_unique<HeatnodeSim>(QStringList{"--tcp", where}, QStringList{});
    QVERIFY(sim->started());
    QCOMPARE(readValueBlock(driver, failure), 'V');
    QCOMPARE(driver->WriteData(1, 68, Variant::fromR4(20.0f)), S_OK);
}

QTEST_GUILESS_MAIN(tst_driver_tcp)
#include "tst_driver_tcp.moc"
