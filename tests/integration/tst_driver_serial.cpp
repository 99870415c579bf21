// The korlink driver, created through the component registry, against
// heatnode-sim on a pseudo-terminal as Modbus RTU at 38400 8N2, reached as COM1
// through a port map in a temporary folder: both blocks, a setpoint, the fault
// options, requests for another station, and the line going away.
#include "DriverTestHarness.h"

#include <QFileInfo>

using namespace drivertest;

// Each test starts its own simulator and creates its own driver. The tests share just the port map
// folder and its path in the environment, so they can run in any order once initTestCase() has
// passed.
class tst_driver_serial : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { clearErrorInfo(); }

    void readsBothBlocksAsCom1();
    void setpointIsReported();
    void faults_data();
    void faults();
    void otherStationDoesNotStallTheLine();
    void lineGone();

private:
    QString com1() const { return portMap_.filePath("com1"); }
    QStringList ptyAsCom1() const { return {"--pty", com1()}; }

    // The simulator puts its com1 symlink in this folder. As a member, the folder lasts as long as
    // the test object, and so outlives the simulators and drivers that use it.
    QTemporaryDir portMap_;
};

void tst_driver_serial::initTestCase()
{
    QVERIFY(portMap_.isValid());
    // Set before the first driver is created, because COM1 is found through this variable.
    qputenv("KALVIX_PORT_MAP", portMap_.path().toUtf8());
}

void tst_driver_serial::readsBothBlocksAsCom1()
{
    HeatnodeSim sim(ptyAsCom1(), {});
    QVERIFY(sim.started());
    QCOMPARE(QFileInfo(com1()).symLinkTarget(), sim.where());

    const auto driver = createDriver();
    QVERIFY(driver);
    QCOMPARE(setConnection(driver, "serialPort:COM1/38400/8/2"), S_OK);
    QCOMPARE(driver->SetStationAddress(1), S_OK);

    Variant block;
    QCOMPARE(driver->ReadData(1, 0, 44, &block), S_OK);
    QCOMPARE(block.array().count(), 44u);
    Variant value;
    QCOMPARE(driver->GetValue(28, VT_R4, &value), S_OK);
    QCOMPARE(value, Variant::fromR4(8.05f));
    // Byte 40 holds the last 32-bit value of the 44-byte block: 40 + 4 = 44.
    QCOMPARE(driver->GetValue(40, VT_R4, &value), S_OK);
    QCOMPARE(value, Variant::fromR4(2024.0f));

    QCOMPARE(driver->ReadData(0, 0, 36, &block), S_OK);
    QCOMPARE(block.array().count(), 36u);
    QCOMPARE(driver->GetValue(32, VT_I4, &value), S_OK);
    QCOMPARE(value.vt(), VARTYPE(VT_I4));
}

void tst_driver_serial::setpointIsReported()
{
    HeatnodeSim sim(ptyAsCom1(), {});
    QVERIFY(sim.started());
    const auto driver = createDriver();
    QCOMPARE(setConnection(driver, "serialPort:COM1/38400/8/2"), S_OK);

    // The setpoint is written at byte 68 and reported by the station at byte 20, so the value
    // compared below has been through the simulator.
    QCOMPARE(driver->WriteData(1, 68, Variant::fromR4(-2.5f)), S_OK);
    Variant block;
    QCOMPARE(driver->ReadData(1, 0, 44, &block), S_OK);
    Variant value;
    QCOMPARE(driver->GetValue(20, VT_R4, &value), S_OK);
    QCOMPARE(value, Variant::fromR4(-2.5f));
}

void tst_driver_serial::faults_data()
{
    addFaultColumns();
    addCommonFaultRows();
}

void tst_driver_serial::faults()
{
    QFETCH(QStringList, faults);
    QFETCH(QString, options);

    HeatnodeSim sim(ptyAsCom1(), faults);
    QVERIFY(sim.started());
    const auto driver = createDriver();
    // The row's options are joined straight onto the connection text, so a non-empty one has to
    // bring its own leading semicolon.
    QCOMPARE(setConnection(driver, "serialPort:COM1/38400/8/2" + options), S_OK);
    checkFaultRow(driver);
}

void tst_driver_serial::otherStationDoesNotStallTheLine()
{
    HeatnodeSim sim(ptyAsCom1(), {"--station", "7"});
    QVERIFY(sim.started());
    const auto driver = createDriver();
    // The short timeout without retries keeps the two unanswered requests below brief.
    QCOMPARE(setConnection(driver, "serialPort:COM1/38400/8/2;timeout=200;retries=0"), S_OK);

    QString failure;
    QCOMPARE(driver->SetStationAddress(1), S_OK);
    QCOMPARE(readValueBlock(driver, failure), 'N');
    // The same silence shows in two ways: the block read gives 'N', while the write fails with
    // HRESULT_TIMEOUT and a description that names station, port and device.
    QCOMPARE(driver->WriteData(1, 68, Variant::fromR4(1.0f)), HRESULT_TIMEOUT);
    QVERIFY(description().contains("station 1 on serial port COM1 (" + sim.where() + ") did not answer"));

    // The connection is not set again: the same driver must go straight on to station 7 after two
    // requests without an answer.
    QCOMPARE(driver->SetStationAddress(7), S_OK);
    QCOMPARE(readValueBlock(driver, failure), 'V');
    QCOMPARE(driver->WriteData(1, 68, Variant::fromR4(1.0f)), S_OK);
}

void tst_driver_serial::lineGone()
{
    HeatnodeSim sim(ptyAsCom1(), {});
    QVERIFY(sim.started());
    const QString device = sim.where();
    const auto driver = createDriver();
    QCOMPARE(setConnection(driver, "serialPort:COM1/38400/8/2;timeout=200"), S_OK);
    QString failure;
    QCOMPARE(readValueBlock(driver, failure), 'V');

    sim.kill();
    // This read meets the loss on the line that is already open, hence the input/output error. The
    // write after it has to open the device again and finds no such file.
    QCOMPARE(readValueBlock(driver, failure), 'F');
    QVERIFY2(failure.contains("serial port COM1 (" + device + ") has gone: Input/output error"),
             qPrintable(failure));

    // Later calls try the device again and say why it cannot be had.
    QVERIFY(FAILED(driver->WriteData(1, 68, Variant::fromR4(1.0f))));
    // Taken before the next read, whose own failure could replace the text.
    const QString text = description();
    QVERIFY2(text.contains("serial port COM1 (" + device + ") cannot be opened: No such file or directory"),
             qPrintable(text));
    QCOMPARE(readValueBlock(driver, failure), 'F');
}

QTEST_GUILESS_MAIN(tst_driver_serial)
#include "tst_driver_serial.moc"
