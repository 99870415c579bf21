// What the operator is told on connecting: connection texts and station
// addresses, good and bad, as one table of text -> outcome, against the driver
// created through the component registry (and heatnode-sim over TCP for the
// texts that name a working line).
#include "DriverTestHarness.h"

#include <QDir>
#include <QFile>

#include <memory>

using namespace drivertest;

// Starts one simulator and a port map folder for the whole run, then feeds each table row to a new
// driver and compares the HRESULT and the error description with the row. A row that expects
// success must also leave no error info, and at station 1 it must read a value block from the
// simulator. The simulator and the map have to be ready before the first row, because the rows
// hold placeholders that are filled in from them as each one runs.
class tst_driver_connection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { sim_.reset(); }
    // Runs before every row, so a description left by an earlier failure can't fail a row that
    // expects none.
    void init() { clearErrorInfo(); }

    void registryGivesTheDriver();
    void outcome_data();
    void outcome();

private:
    // A pointer because constructing a HeatnodeSim starts its process, which has to wait until
    // initTestCase.
    std::unique_ptr<HeatnodeSim> sim_;
    QTemporaryDir portMap_;
};

void tst_driver_connection::initTestCase()
{
    // Port 0 lets the system choose a free port; the simulator prints the real one, and tcpText()
    // passes it on to the rows.
    sim_ = std::make_unique<HeatnodeSim>(QStringList{"--tcp", "127.0.0.1:0"}, QStringList{});
    QVERIFY(sim_->started());
    QVERIFY(portMap_.isValid());
    // The link com5 points to a file that is never created, so COM5 is mapped but its device is
    // absent.
    QVERIFY(QFile::link(portMap_.filePath("unplugged"), portMap_.filePath("com5")));
    qputenv("KALVIX_PORT_MAP", portMap_.path().toUtf8());
}

void tst_driver_connection::registryGivesTheDriver()
{
    const ComPtr<IDispatch> created = CreateOleObject(korlinkProgId);
    QVERIFY(created);
    ComPtr<IKorlink> driver;
    QCOMPARE(created.as(IID_IKorlink, driver), S_OK);
    ComPtr<IUnknown> unknown;
    QCOMPARE(driver.as(IID_IUnknown, unknown), S_OK);
    ComPtr<IKorlink> other;
    // An interface id the driver doesn't implement must be refused with E_NOINTERFACE.
    QCOMPARE(driver.as(IID{0x12345678, 0, 0, {}}, other), E_NOINTERFACE);
}

void tst_driver_connection::outcome_data()
{
    // "@tcp" stands for the running simulator's tcp:HOST:PORT, "@map" for the port map folder.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("address");
    QTest::addColumn<HRESULT>("status");
    QTest::addColumn<QString>("said"); // part of the description; empty on success

    QTest::newRow("working TCP line") << "@tcp" << 1 << S_OK << "";
    QTest::newRow("working TCP line with options") << "@tcp;timeout=300;retries=0;words=high" << 1 << S_OK << "";

    QTest::newRow("empty text") << "" << 1 << E_INVALIDARG << "the connection text is empty";
    QTest::newRow("neither serial nor TCP") << "COM1" << 1 << E_INVALIDARG << "'COM1' names no line";
    QTest::newRow("serial fields missing") << "serialPort:COM1/38400/8" << 1 << E_INVALIDARG
                                           << "'serialPort:COM1/38400/8' is incomplete";
    QTest::newRow("baud not supported") << "serialPort:COM1/38401/8/2" << 1 << E_INVALIDARG
                                        << "baud rate '38401' is not one a serial line can run at";
    QTest::newRow("parity") << "serialPort:COM1/38400/8/2/M" << 1 << E_INVALIDARG << "parity 'M' is not N, E or O";
    QTest::newRow("TCP port") << "tcp:127.0.0.1:99999" << 1 << E_INVALIDARG
                              << "TCP port '99999' is not a number from 1 to 65535";
    QTest::newRow("unknown option") << "@tcp;parity=E" << 1 << E_INVALIDARG << "unknown option 'parity'";
    QTest::newRow("option value") << "@tcp;timeout=fast" << 1 << E_INVALIDARG
                                  << "timeout 'fast' is not a number from 1 to 60000";

    QTest::newRow("device missing") << "serialPort:/dev/ttyUSB7/38400/8/2" << 1 << HRESULT_FILE_NOT_FOUND
                                    << "serial port /dev/ttyUSB7 cannot be opened: No such file or directory";
    QTest::newRow("mapped COM port unplugged") << "serialPort:COM5/38400/8/2" << 1 << HRESULT_FILE_NOT_FOUND
                                               << "serial port COM5 (@map/unplugged) cannot be opened: No such file or directory";
    // /dev/null exists and opens, but it is no terminal, so this row fails later than the missing
    // device does and gives another status.
    QTest::newRow("not a serial device") << "serialPort:/dev/null/38400/8/2" << 1 << E_FAIL
                                         << "serial port /dev/null cannot be opened: Inappropriate ioctl for device";
    // Relies on no local service listening on port 1.
    QTest::newRow("nobody listening") << "tcp:127.0.0.1:1" << 1 << HRESULT_NOT_READY
                                      << "TCP connection to 127.0.0.1:1 cannot be opened: Connection refused";

    // 247 and 1 are the ends of the accepted range; 0 and 248 lie just outside it.
    QTest::newRow("station 247") << "@tcp" << 247 << S_OK << "";
    QTest::newRow("station 0") << "@tcp" << 0 << E_INVALIDARG << "station address 0 is outside 1 to 247";
    QTest::newRow("station 248") << "@tcp" << 248 << E_INVALIDARG << "station address 248 is outside 1 to 247";
    QTest::newRow("station -5") << "@tcp" << -5 << E_INVALIDARG << "station address -5 is outside 1 to 247";
    QTest::newRow("station max int") << "@tcp" << 2147483647 << E_INVALIDARG << "station address 2147483647";
}

void tst_driver_connection::outcome()
{
    QFETCH(QString, text);
    QFETCH(int, address);
    QFETCH(HRESULT, status);
    QFETCH(QString, said);
    text.replace("@tcp", sim_->tcpText());
    said.replace("@map", portMap_.path());

    // A new driver for each row, so no connection or address carries over from the row before.
    const auto driver = createDriver();
    QVERIFY(driver);
    // The panel's order: the text, then the address; the first failure ends it.
    HRESULT hr = setConnection(driver, text);
    // After a refused text the address is never passed on, so hr and the description still belong
    // to SetConnection.
    if (SUCCEEDED(hr))
        hr = driver->SetStationAddress(address);
    QCOMPARE(hr, status);
    const std::optional<std::string> info = takeErrorInfo();
    if (said.isEmpty()) {
        QVERIFY(!info);
        if (address != 1)
            return; // the simulator is station 1
        Variant block;
        QCOMPARE(driver->ReadData(1, 0, 44, &block), S_OK);
        // S_OK alone doesn't prove that the station answered: a read that timed out also succeeds,
        // but without an array.
        QVERIFY(block.isArray());
    } else {
        QVERIFY(info);
        const QString described = QString::fromStdString(*info);
        // A substring match, so a row may give only the telling part, as "station max int" does by
        // leaving out the range.
        QVERIFY2(described.contains(said), qPrintable(described));
    }
}

QTEST_GUILESS_MAIN(tst_driver_connection)
#include "tst_driver_connection.moc"
