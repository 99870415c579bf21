// What the driver's integration tests share: a heatnode-sim process that stops
// with its owner, the driver created through the component registry as the
// panel creates it, and the table of fault options with what each must give.
// Every wait is bounded; every process started is stopped, killed if need be.
#pragma once

#include "link/KorlinkLib_TLB.h"
#include "platform/Exceptions.h"
#include "platform/Utf16.h"
#include "platform/automation/ComponentRegistry.h"
#include "platform/automation/ErrorInfo.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/prctl.h>

namespace drivertest {

using namespace kalvix;
using namespace kalvix::automation;

inline const QString simulatorPath = QStringLiteral(HEATNODE_SIM_PATH);
// A frozen model and clock, so that the values read are known.
inline const QStringList frozen{"--speed", "0", "--clock-speed", "0", "--clock-start",
                                "2024-12-24T08:05:07", "--hot-water", "55"};
constexpr int processDeadlineMs = 5000;

class HeatnodeSim
{
public:
    // `line` is {"--tcp", "127.0.0.1:0"}, {"--pty", LINK} and the like.
    HeatnodeSim(const QStringList& line, const QStringList& options)
    {
        // A test that dies must not leave its simulator running.
        process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process_.start(simulatorPath, line + frozen + options);
        const QDeadlineTimer deadline(processDeadlineMs);
        while (!process_.canReadLine() && !deadline.hasExpired() &&
               process_.state() != QProcess::NotRunning)
            process_.waitForReadyRead(50);
        if (process_.canReadLine())
            where_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~HeatnodeSim() { stop(); }
    HeatnodeSim(const HeatnodeSim&) = delete;
    HeatnodeSim& operator=(const HeatnodeSim&) = delete;

    bool started() const { return !where_.isEmpty(); }
    // The first line it printed: HOST:PORT, or the pseudo-terminal's path.
    QString where() const { return where_; }
    QString tcpText(const QString& options = {}) const { return "tcp:" + where_ + options; }
    int port() const { return where_.section(':', -1).toInt(); }

    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(processDeadlineMs))
            process_.kill();
        process_.waitForFinished(processDeadlineMs);
    }
    // Gone at once, as a device that is pulled out.
    void kill()
    {
        process_.kill();
        process_.waitForFinished(processDeadlineMs);
    }

private:
    QProcess process_;
    QString where_;
};

inline ComPtr<IKorlink> createDriver()
{
    ComPtr<IKorlink> driver;
    const ComPtr<IDispatch> created = CreateOleObject(korlinkProgId);
    if (FAILED(created.as(IID_IKorlink, driver)))
        return {};
    return driver;
}

inline HRESULT setConnection(const ComPtr<IKorlink>& driver, const QString& text)
{
    const std::u16string connection = toUtf16(text.toStdString());
    return driver->SetConnection(connection.empty() ? nullptr : connection.c_str());
}

inline QString description() { return QString::fromStdString(takeErrorInfo().value_or("<none>")); }

inline Variant flagPair(std::uint32_t first, std::uint32_t second)
{
    SafeArray array(VT_UI4, 0, 2);
    array.putElement(0, first);
    array.putElement(1, second);
    return Variant::fromArray(std::move(array));
}

// One read of the value block: 'V' values (the required hot water, 55, at 4),
// 'N' no block (success, not an array), 'F' failure.
inline char readValueBlock(const ComPtr<IKorlink>& driver, QString& failure)
{
    Variant block;
    const HRESULT hr = driver->ReadData(1, 0, 44, &block);
    if (FAILED(hr)) {
        failure = description();
        return 'F';
    }
    if (!block.isArray())
        return 'N';
    Variant value;
    if (driver->GetValue(4, VT_R4, &value) != S_OK || value != Variant::fromR4(55.0f))
        return '?';
    return 'V';
}

// Fault options of the simulator and what the driver makes of them: one letter
// per value-block read (see readValueBlock), then one setpoint write.
inline void addFaultColumns()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("reads");
    QTest::addColumn<QString>("readFailure"); // part of the description of an 'F' read
    QTest::addColumn<QString>("writeFailure"); // empty: the write succeeds
}

inline void addCommonFaultRows()
{
    QTest::newRow("late answer within the timeout")
        << QStringList{"--delay-ms", "100"} << ";timeout=600;retries=0" << "VV" << "" << "";
    // Answers come long after the test, so no late one meets a later request.
    QTest::newRow("late answer beyond the timeout")
        << QStringList{"--delay-ms", "1500"} << ";timeout=150;retries=0" << "NN" << ""
        << "did not answer the write to registers 1034-1035 within 150 ms (1 attempt)";
    QTest::newRow("every second request dropped, retried")
        << QStringList{"--drop-every", "2"} << ";timeout=150;retries=1" << "VVVV" << "" << "";
    QTest::newRow("every second request dropped, no retries")
        << QStringList{"--drop-every", "2"} << ";timeout=150;retries=0" << "VNVN" << "" << "";
    QTest::newRow("exception for the value block")
        << QStringList{"--exception-range", "1000-1001:2"} << "" << "FF"
        << "Illegal data address: station 1 refused the read of registers 1000-1021 (exception 2)"
        << "";
    QTest::newRow("exception for the setpoints")
        << QStringList{"--exception-range", "1032-1037:4"} << "" << "VV" << ""
        << "Slave device or server failure: station 1 refused the write to registers 1034-1035";
    QTest::newRow("station falls silent")
        << QStringList{"--silent-after", "1"} << ";timeout=150;retries=1" << "VN" << ""
        << "did not answer the write to registers 1034-1035 within 150 ms (2 attempts)";
    QTest::newRow("station fails")
        << QStringList{"--fail-after", "1:4"} << "" << "VF" << "Slave device or server failure"
        << "Slave device or server failure";
}

// Runs one fault row against a driver already connected to the simulator.
inline void checkFaultRow(const ComPtr<IKorlink>& driver)
{
    QFETCH(QString, reads);
    QFETCH(QString, readFailure);
    QFETCH(QString, writeFailure);

    QString got;
    QString failure;
    for (qsizetype i = 0; i < reads.size(); ++i)
        got += QChar(readValueBlock(driver, failure));
    QCOMPARE(got, reads);
    QVERIFY2(failure.contains(readFailure), qPrintable(failure));

    const HRESULT written = driver->WriteData(1, 68, Variant::fromR4(21.0f));
    if (writeFailure.isEmpty()) {
        QCOMPARE(written, S_OK);
    } else {
        QVERIFY(FAILED(written));
        const QString text = description();
        QVERIFY2(text.contains(writeFailure), qPrintable(text));
    }
}

} // namespace drivertest
