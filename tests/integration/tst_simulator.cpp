// heatnode-sim as a program: started with QProcess on a free loopback port or a
// pseudo-terminal it creates, spoken to by a bare libmodbus client and by mbpoll.
// Every wait is bounded by a client timeout or a deadline; every process started
// here is stopped (and killed if it will not stop) before the test ends.
// Runs with TZ=UTC; most runs fix the clock and freeze the model so that the
// values read are known.

#include "driver/RegisterMap.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <modbus/modbus.h>

#include <bit>
#include <cerrno>
#include <csignal>
#include <memory>

using kalvix::registermap::WordOrder;

namespace {

const QString simulatorPath = QStringLiteral(KALVIX_BUILD_DIR "/bin/heatnode-sim");
// Model and clock both stand still at speed 0, so the clock registers keep 8.05 (08:05), 24.12 (24
// December), 30 seconds and the year 2024 for as long as a test runs.
const QStringList fixedState{"--speed", "0", "--clock-start", "2024-12-24T08:05:30", "--clock-speed", "0"};
// Limits each wait for a process, at its start and at its end.
constexpr int startDeadlineMs = 5000;

// One heatnode-sim process, stopped when it goes out of scope.
class Simulator
{
public:
    // Only launches the process. started() has to succeed before where() or port() mean anything,
    // and before a Client is made from this object.
    Simulator(const QString& line, const QStringList& options, const QString& link = {})
    {
        // Port 0 lets the system choose a free one. The link, if there is one, must come directly
        // after --pty, as that option's argument, and so before the other options.
        QStringList arguments = line == "tcp" ? QStringList{"--tcp", "127.0.0.1:0"} : QStringList{"--pty"};
        if (!link.isEmpty())
            arguments << link;
        arguments << options;
        tcp_ = line == "tcp";
        process_.start(simulatorPath, arguments);
    }

    ~Simulator()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(startDeadlineMs))
                process_.kill();
            // Needed after kill() as well, so that the process has ended before its QProcess is
            // destroyed. If terminate() was enough, this returns at once.
            process_.waitForFinished(startDeadlineMs);
        }
    }

    // Waits for the first line of output: where the simulator listens.
    bool started()
    {
        // Output can arrive in pieces, so the loop waits in short steps until a whole line is
        // there. It gives up early when the process ends, which keeps a failed start from costing
        // the full five seconds.
        const QDeadlineTimer deadline(startDeadlineMs);
        while (!process_.canReadLine() && !deadline.hasExpired() && process_.state() != QProcess::NotRunning)
            process_.waitForReadyRead(50);
        // The line is checked and not the process state: one that printed its address and then
        // ended still counts as started.
        if (!process_.canReadLine())
            return false;
        where_ = QString::fromUtf8(process_.readLine()).trimmed();
        return !where_.isEmpty();
    }

    bool tcp() const { return tcp_; }
    QString where() const { return where_; }
    int port() const { return where_.section(':', -1).toInt(); }

    // Asks it to stop with the signal; the exit code, or -1 when it crashed or hung.
    int stop(int signal = SIGTERM)
    {
        ::kill(static_cast<pid_t>(process_.processId()), signal);
        return finish();
    }

    // Waits for it to end by itself.
    int finish()
    {
        // waitForFinished() also returns false for a process whose end has already been noticed,
        // so finish() gives a real exit code once, to the first caller that sees the process end.
        if (!process_.waitForFinished(startDeadlineMs))
            return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

    bool running() const { return process_.state() != QProcess::NotRunning; }
    // Reading empties the buffer, so a second call returns just what was written since the first.
    QString errors() { return QString::fromUtf8(process_.readAllStandardError()); }

private:
    QProcess process_;
    bool tcp_ = false;
    QString where_;
};

// A bare libmodbus client.
class Client
{
public:
    // The simulator must have started, since its address or device path is taken here. Failing to
    // connect is not reported from the constructor; CONNECT checks it in the test.
    Client(const Simulator& simulator, int station = 1, int timeoutMs = 1000)
    {
        // Held in a variable so that the pointer from constData() stays valid during the call.
        const QByteArray where = simulator.where().toUtf8();
        context_.reset(simulator.tcp() ? modbus_new_tcp("127.0.0.1", simulator.port())
                                       : modbus_new_rtu(where.constData(), 38400, 'N', 8, 2));
        if (!context_)
            return;
        modbus_set_slave(context_.get(), station);
        // Set before connecting, because libmodbus uses the response timeout for the TCP
        // connection attempt too.
        setTimeout(timeoutMs);
        connected_ = modbus_connect(context_.get()) == 0;
        if (!connected_)
            error_ = errno;
    }

    bool connected() const { return connected_; }
    void setStation(int station) { modbus_set_slave(context_.get(), station); }
    void setTimeout(int milliseconds)
    {
        // libmodbus takes seconds and microseconds separately: 300 ms becomes 0 and 300000, 3000
        // ms becomes 3 and 0.
        modbus_set_response_timeout(context_.get(), milliseconds / 1000, (milliseconds % 1000) * 1000);
    }

    // The registers, or empty with the errno in lastError().
    QList<std::uint16_t> read(int address, int count)
    {
        QList<std::uint16_t> registers(count);
        if (modbus_read_registers(context_.get(), address, count, registers.data()) != count) {
            // errno is saved before the flush, which may change it. The flush throws away what has
            // already arrived, so the remains of a failed exchange are not taken for the next
            // answer.
            error_ = errno;
            modbus_flush(context_.get());
            return {};
        }
        return registers;
    }

    // Uses function 16 whatever the number of values, while writeOne() uses function 6. The log
    // test tells the two apart.
    bool write(int address, const QList<std::uint16_t>& values)
    {
        if (modbus_write_registers(context_.get(), address, int(values.size()), values.data()) != values.size()) {
            error_ = errno;
            modbus_flush(context_.get());
            return false;
        }
        return true;
    }

    bool writeOne(int address, std::uint16_t value)
    {
        if (modbus_write_register(context_.get(), address, value) != 1) {
            error_ = errno;
            return false;
        }
        return true;
    }

    int lastError() const { return error_; }
    QByteArray lastErrorText() const { return modbus_strerror(error_); }

private:
    struct Close
    {
        // Closing comes first, as modbus_free() releases the context without closing its socket or
        // device.
        void operator()(modbus_t* context) const
        {
            modbus_close(context);
            modbus_free(context);
        }
    };
    std::unique_ptr<modbus_t, Close> context_;
    bool connected_ = false;
    // The errno of the latest failure. A success does not clear it, so it means something only
    // right after a call that failed.
    int error_ = 0;
};

// The index counts registers and not bytes: the value at byte 20 of a block starts at register 10.
float single(const QList<std::uint16_t>& registers, int index, WordOrder order = WordOrder::HighFirst)
{
    return std::bit_cast<float>(kalvix::registermap::unpackWord(registers.data() + index, order));
}

std::uint32_t word(const QList<std::uint16_t>& registers, int index)
{
    return kalvix::registermap::unpackWord(registers.data() + index, WordOrder::HighFirst);
}

// The two registers of a float, high word first: 22.5 is 0x41B40000 and becomes 0x41B4 and 0, or
// 16820 and 0 in decimal.
QList<std::uint16_t> packed(float value)
{
    std::uint16_t out[2];
    kalvix::registermap::packWord(std::bit_cast<std::uint32_t>(value), WordOrder::HighFirst, out);
    return {out[0], out[1]};
}

QStringList fileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Skipping empty parts drops the piece after the last newline, so the list has one entry for
    // each request logged.
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// "[1011]: \t20" lines of mbpoll's output, by reference number.
QMap<int, double> mbpollValues(const QByteArray& output)
{
    QMap<int, double> values;
    for (const QByteArray& line : output.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.startsWith('['))
            continue;
        const int close = trimmed.indexOf("]:");
        bool referenceOk = false;
        bool valueOk = false;
        // In "[1011]: \t20" the closing bracket is at position 5, so the four characters from
        // position 1 are the reference and the text after the colon is the value.
        const int reference = trimmed.mid(1, close - 1).toInt(&referenceOk);
        const double value = trimmed.mid(close + 2).trimmed().toDouble(&valueOk);
        // Without "]:" in the line, close is -1 and the pieces cut out above mean nothing, so the
        // line is left out. The same goes for text that is not a number.
        if (close > 0 && referenceOk && valueOk)
            values.insert(reference, value);
    }
    return values;
}

// Macros and not functions, because QVERIFY2 returns from the function it stands in. Here that
// ends the test itself, and the simulator's error output becomes the failure message.
#define START(simulator) QVERIFY2((simulator).started(), qPrintable((simulator).errors()))
#define CONNECT(client) QVERIFY2((client).connected(), (client).lastErrorText())

// Tests that use these rows run twice, once over TCP and once over a pseudo-terminal.
void lineRows()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("tcp") << "tcp";
    QTest::newRow("pty") << "pty";
}

} // namespace

class TestSimulator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test skip all the test functions, so a missing program gives one
        // clear message.
        QVERIFY2(QFileInfo::exists(simulatorPath), qPrintable(simulatorPath));
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // 0 after printing the help, 2 for a command line that is not accepted, 1 when the
        // arguments are fine but a device or file cannot be opened.
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        QTest::newRow("help") << QStringList{"--help"} << 0 << "usage: heatnode-sim";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << "unknown option \"--bogus\"";
        QTest::newRow("station out of range") << QStringList{"--station", "0"} << 2 << "--station";
        QTest::newRow("missing serial device")
            << QStringList{"--serial", "/nonexistent/tty/38400/8/2"} << 1 << "cannot open /nonexistent/tty";
        QTest::newRow("log in a missing folder")
            << QStringList{"--log", "/nonexistent/folder/log.jsonl"} << 1 << "cannot write the log";
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QProcess process;
        process.start(simulatorPath, arguments);
        QVERIFY(process.waitForFinished(startDeadlineMs));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), exitCode);
        // Both streams are joined, so a row does not have to say which of them carries its text.
        const QString output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
        QVERIFY2(output.contains(said), qPrintable(output));
    }

    void busyPortIsReported()
    {
        Simulator first("tcp", {});
        START(first);
        QProcess second;
        // where() is the address with the port the first one was given, so the second asks for
        // exactly the port in use.
        second.start(simulatorPath, {"--tcp", first.where()});
        QVERIFY(second.waitForFinished(startDeadlineMs));
        QCOMPARE(second.exitCode(), 1);
        QVERIFY(QString::fromUtf8(second.readAllStandardError()).contains("cannot listen on " + first.where()));
        QVERIFY(first.running());
    }

    void readsBothBlocks_data() { lineRows(); }

    void readsBothBlocks()
    {
        QFETCH(QString, line);
        Simulator simulator(line, fixedState);
        START(simulator);
        if (line == "pty")
            QVERIFY(simulator.where().startsWith("/dev/"));
        Client client(simulator);
        CONNECT(client);

        // Two bytes to a register: the value at byte b is at index b / 2, so byte 28 is index 14.
        const auto values = client.read(1000, 22); // value area, bytes 0..43
        QVERIFY2(values.size() == 22, client.lastErrorText());
        // The outdoor temperature comes from the model, so a range is checked and not one exact
        // value.
        QVERIFY(single(values, 0) > -1.5f && single(values, 0) < -0.7f); // outdoor at 08:05
        QCOMPARE(single(values, 2), 55.0f);
        QCOMPARE(single(values, 8), 0.0f);  // attenuation, byte 16
        QCOMPARE(single(values, 10), 20.0f); // shift, byte 20
        QCOMPARE(single(values, 12), 1.0f);  // slope, byte 24
        QCOMPARE(single(values, 14), 8.05f);
        QCOMPARE(single(values, 16), 24.12f);
        QCOMPARE(single(values, 18), 30.0f);
        QCOMPARE(single(values, 20), 2024.0f);
        // 20.0 is 0x41A00000. With the words swapped, this register would hold 0.
        QCOMPARE(int(values[10]), 0x41A0); // high word first

        const auto flags = client.read(0, 18); // flag area, bytes 0..35
        QVERIFY2(flags.size() == 18, client.lastErrorText());
        QCOMPARE(word(flags, 0), 1u);  // T1: the tank is charging
        QCOMPARE(word(flags, 2), 0u);  // S1: no setback
        QCOMPARE(word(flags, 4), 1u);  // M1: automatic, heat wanted
        QCOMPARE(word(flags, 10), 0u); // no error
        // Steps by two because each of the nine flags fills two registers.
        for (int i = 0; i < 18; i += 2)
            QVERIFY(word(flags, i) <= 1u);
    }

    void writesAreReported_data() { lineRows(); }

    void writesAreReported()
    {
        QFETCH(QString, line);
        Simulator simulator(line, fixedState);
        START(simulator);
        Client client(simulator);
        CONNECT(client);

        // Setpoints are written in one place and reported in another: byte 68 is register 1034,
        // and the report at byte 20 is register 1010, index 10 below.
        QVERIFY2(client.write(1034, packed(22.5f)), client.lastErrorText()); // shift at byte 68
        // The slope goes from 1.0 (0x3F80, 0) to 1.5 (0x3FC0, 0), one register per request, so the
        // station has to accept half of a 32-bit value at a time.
        QVERIFY2(client.writeOne(1036, packed(1.5f)[0]), client.lastErrorText()); // slope at 72, by halves
        QVERIFY2(client.writeOne(1037, packed(1.5f)[1]), client.lastErrorText());
        QVERIFY2(client.write(1032, packed(5.0f)), client.lastErrorText()); // attenuation at 64
        const auto values = client.read(1000, 22);
        QVERIFY2(!values.isEmpty(), client.lastErrorText());
        QCOMPARE(single(values, 10), 22.5f);
        QCOMPARE(single(values, 12), 1.5f);
        QCOMPARE(single(values, 8), 5.0f);

        // Four registers carry two 32-bit elements, high word first: {0, 1, 0, 0} sets element 0
        // to 1 and element 1 to 0.
        QVERIFY(client.write(42, {0, 1, 0, 0})); // setback on: element 0 at byte 84
        QVERIFY(client.write(38, {0, 0, 0, 0})); // pump manual off at byte 76
        const auto flags = client.read(0, 18);
        QVERIFY2(!flags.isEmpty(), client.lastErrorText());
        QCOMPARE(word(flags, 2), 1u); // S1
        QCOMPARE(word(flags, 4), 0u); // M1
        // The commands read back as written.
        QCOMPARE(client.read(38, 8), (QList<std::uint16_t>{0, 0, 0, 0, 0, 1, 0, 0}));
    }

    void otherMap()
    {
        Simulator simulator("tcp", fixedState + QStringList{"--value-base", "2000", "--flag-base", "500", "--word-order", "low"});
        START(simulator);
        Client client(simulator);
        CONNECT(client);
        const auto values = client.read(2000, 22);
        QVERIFY2(!values.isEmpty(), client.lastErrorText());
        // The same 20.0 as in readsBothBlocks(), with its halves the other way round: 0x0000 comes
        // first, then 0x41A0.
        QCOMPARE(int(values[10]), 0x0000);
        QCOMPARE(int(values[11]), 0x41A0);
        QCOMPARE(single(values, 10, WordOrder::LowFirst), 20.0f);
        const auto flags = client.read(500, 18);
        QVERIFY2(!flags.isEmpty(), client.lastErrorText());
        // A flag's 1 is in its low word, which is now the first of its two registers: index 4 and
        // not 5.
        QCOMPARE(int(flags[4]), 1); // M1, low word first
        QVERIFY(client.read(2100, 1).isEmpty()); // past the registers served
        // The station refuses with the Modbus exception for an illegal data address, which
        // libmodbus passes on through errno.
        QCOMPARE(client.lastError(), EMBXILADD);
    }

    void logRecordsWhatReachedTheStation_data() { lineRows(); }

    void logRecordsWhatReachedTheStation()
    {
        QFETCH(QString, line);
        QTemporaryDir dir;
        const QString log = dir.filePath("requests.jsonl");
        Simulator simulator(line, fixedState + QStringList{"--log", log});
        START(simulator);
        // The short timeout limits the wait for station 2, which on the pseudo-terminal ends
        // without any answer.
        Client client(simulator, 1, 300);
        CONNECT(client);
        const auto values = client.read(1000, 22);
        const auto flags = client.read(0, 18);
        QVERIFY(!values.isEmpty() && !flags.isEmpty());
        QVERIFY(client.write(1034, packed(22.5f)));
        client.setStation(2); // not this station: not logged
        QVERIFY(client.read(0, 18).isEmpty());
        client.setStation(1);
        QVERIFY(client.writeOne(1036, 0x3FC0));
        // Reads are logged with the registers they were answered with.
        auto answer = [](const auto& registers) {
            QStringList words;
            for (const auto r : registers)
                words << QString::number(r);
            return ",\"answer\":[" + words.join(',') + "]}";
        };
        // The whole list is compared, which checks the order too and that the request to station 2
        // left no line. The simulator is still running, so each entry has to be in the file by the
        // time its request is answered. 16820 is 0x41B4, the high half of 22.5, and 16320 is
        // 0x3FC0.
        QCOMPARE(fileLines(log), (QStringList{
                                     R"({"function":3,"station":1,"address":1000,"count":22)" + answer(values),
                                     R"({"function":3,"station":1,"address":0,"count":18)" + answer(flags),
                                     R"({"function":16,"station":1,"address":1034,"count":2,"values":[16820,0]})",
                                     R"({"function":6,"station":1,"address":1036,"count":1,"values":[16320]})",
                                 }));
    }

    void foreignStationDoesNotStall_data() { lineRows(); }

    // Requests for another station are not answered (serial) or answered by the
    // gateway's exception (TCP), and the next request for ours is answered at once.
    void foreignStationDoesNotStall()
    {
        QFETCH(QString, line);
        Simulator simulator(line, fixedState);
        START(simulator);
        Client client(simulator, 1, 300);
        CONNECT(client);
        // Repeated so that anything left on the line by an unanswered request would spoil a later
        // round.
        for (int round = 0; round < 3; ++round) {
            client.setStation(2);
            QVERIFY(client.read(1000, 22).isEmpty());
            QCOMPARE(client.lastError(), simulator.tcp() ? EMBXGTAR : ETIMEDOUT);
            client.setStation(1);
            const auto values = client.read(1000, 22);
            QVERIFY2(!values.isEmpty(), client.lastErrorText());
            QCOMPARE(single(values, 10), 20.0f);
        }
    }

    void stationAddress_data() { lineRows(); }

    void stationAddress()
    {
        QFETCH(QString, line);
        // 247 is the highest station address Modbus allows on a serial line.
        Simulator simulator(line, fixedState + QStringList{"--station", "247"});
        START(simulator);
        Client client(simulator, 1, 300);
        CONNECT(client);
        // The client still addresses station 1, which this simulator does not serve.
        QVERIFY(client.read(0, 18).isEmpty());
        client.setStation(247);
        QVERIFY2(!client.read(0, 18).isEmpty(), client.lastErrorText());
    }

    void lateAnswer_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("clientTimeoutMs");
        QTest::addColumn<bool>("answered");
        for (const QString line : {"tcp", "pty"}) {
            QTest::addRow("%s, client waits 3 s", qPrintable(line)) << line << 3000 << true;
            QTest::addRow("%s, client gives up after 100 ms", qPrintable(line)) << line << 100 << false;
        }
    }

    void lateAnswer()
    {
        QFETCH(QString, line);
        QFETCH(int, clientTimeoutMs);
        QFETCH(bool, answered);
        // The delay of 600 ms lies between the two client timeouts, 100 ms and 3 s, so one row
        // gets its answer and the other gives up.
        Simulator simulator(line, fixedState + QStringList{"--delay-ms", "600"});
        START(simulator);
        Client client(simulator, 1, clientTimeoutMs);
        CONNECT(client);
        const auto values = client.read(1000, 22);
        QCOMPARE(!values.isEmpty(), answered);
        if (answered)
            QCOMPARE(single(values, 10), 20.0f);
        else
            QCOMPARE(client.lastError(), ETIMEDOUT);
    }

    void droppedRequestIsNotCarriedOut_data() { lineRows(); }

    void droppedRequestIsNotCarriedOut()
    {
        QFETCH(QString, line);
        // The count covers reads and writes alike, so the order of the requests below matters: the
        // 1st, 3rd and 5th are answered, the 2nd and 4th are dropped. An extra request in between
        // would shift them all.
        Simulator simulator(line, fixedState + QStringList{"--drop-every", "2"});
        START(simulator);
        Client client(simulator, 1, 300);
        CONNECT(client);
        QVERIFY(!client.read(1000, 22).isEmpty());
        QVERIFY(!client.write(1034, packed(30.0f))); // the 2nd: dropped
        QCOMPARE(client.lastError(), ETIMEDOUT);
        const auto values = client.read(1000, 22);
        QVERIFY2(!values.isEmpty(), client.lastErrorText());
        // Still the starting value and not 30, so the dropped write was not carried out silently.
        QCOMPARE(single(values, 10), 20.0f);
        QVERIFY(client.read(0, 18).isEmpty()); // the 4th
        QVERIFY(!client.read(0, 18).isEmpty());
    }

    void exceptionRange_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("range");
        QTest::addColumn<int>("error");
        for (const QString line : {"tcp", "pty"}) {
            // Without a code the range answers with an illegal data address. In the other row
            // "1020:4" names a single register and exception code 4, a station failure.
            QTest::addRow("%s, default code", qPrintable(line)) << line << "1000-1021" << EMBXILADD;
            QTest::addRow("%s, one register, code 4", qPrintable(line)) << line << "1020:4" << EMBXSFAIL;
        }
    }

    void exceptionRange()
    {
        QFETCH(QString, line);
        QFETCH(QString, range);
        QFETCH(int, error);
        Simulator simulator(line, fixedState + QStringList{"--exception-range", range});
        START(simulator);
        Client client(simulator, 1, 500);
        CONNECT(client);
        // Registers 1000-1021 are asked for in one request, so even the row that covers 1020 alone
        // makes the whole read fail.
        QVERIFY(client.read(1000, 22).isEmpty());
        QCOMPARE(client.lastError(), error);
        QVERIFY(!client.write(1020, {1, 2}));
        QCOMPARE(client.lastError(), error);
        QVERIFY2(!client.read(0, 18).isEmpty(), client.lastErrorText()); // elsewhere all is well
        // Register 1034 lies outside both ranges, so a setpoint can still be written.
        QVERIFY2(client.write(1034, packed(21.0f)), client.lastErrorText());
    }

    void stationFails_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("fault");
        QTest::addColumn<int>("error");
        for (const QString line : {"tcp", "pty"}) {
            QTest::addRow("%s, silent after 2", qPrintable(line)) << line << QStringList{"--silent-after", "2"} << ETIMEDOUT;
            // After two requests the station answers with exception 6, busy. The next row gives no
            // code and gets a station failure.
            QTest::addRow("%s, busy after 2", qPrintable(line)) << line << QStringList{"--fail-after", "2:6"} << EMBXSBUSY;
            QTest::addRow("%s, failing after 2", qPrintable(line)) << line << QStringList{"--fail-after", "2"} << EMBXSFAIL;
        }
    }

    void stationFails()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, fault);
        QFETCH(int, error);
        Simulator simulator(line, fixedState + fault);
        START(simulator);
        Client client(simulator, 1, 300);
        CONNECT(client);
        // These two reads use up the requests that are still answered; the fault begins with the
        // third.
        QVERIFY(!client.read(1000, 22).isEmpty());
        QVERIFY(!client.read(0, 18).isEmpty());
        // Asked twice, to show that the fault lasts and does not pass after one request.
        for (int i = 0; i < 2; ++i) {
            QVERIFY(client.read(0, 18).isEmpty());
            QCOMPARE(client.lastError(), error);
        }
        QVERIFY(simulator.running());
    }

    void errorLamp()
    {
        Simulator simulator("tcp", fixedState + QStringList{"--error-lamp"});
        START(simulator);
        Client client(simulator);
        CONNECT(client);
        const auto flags = client.read(0, 18);
        QVERIFY2(!flags.isEmpty(), client.lastErrorText());
        // The same word that readsBothBlocks() expects to be 0 when the option is not given.
        QCOMPARE(word(flags, 10), 1u);
    }

    // Each connection carries N requests, then the station closes it; a new
    // connection is served again.
    void closeAfterOnTcp()
    {
        Simulator simulator("tcp", fixedState + QStringList{"--close-after", "2"});
        START(simulator);
        for (int connection = 0; connection < 2; ++connection) {
            // A new client for each pass, since its connection is of no use once the station has
            // closed it. The second pass shows that the count starts again with a new connection.
            Client client(simulator, 1, 500);
            CONNECT(client);
            QVERIFY(!client.read(0, 18).isEmpty());
            QVERIFY(!client.read(0, 18).isEmpty());
            QVERIFY(client.read(0, 18).isEmpty());
        }
        QVERIFY(simulator.running());
    }

    // On a serial line or pty closing the line is the station going away.
    void closeAfterOnPty()
    {
        QTemporaryDir dir;
        const QString link = dir.filePath("heatnode");
        Simulator simulator("pty", fixedState + QStringList{"--close-after", "1"}, link);
        START(simulator);
        QCOMPARE(QFileInfo(link).symLinkTarget(), simulator.where());
        {
            Client client(simulator);
            CONNECT(client);
            QVERIFY2(!client.read(0, 18).isEmpty(), client.lastErrorText());
        }
        // The program has to end by itself with code 0; no signal is sent.
        QCOMPARE(simulator.finish(), 0);
        // isSymLink() looks at the link itself, so a link left behind would be found even though
        // its device is gone.
        QVERIFY(!QFileInfo(link).isSymLink());
    }

    void exitAfter()
    {
        Simulator simulator("tcp", fixedState + QStringList{"--exit-after", "2"});
        START(simulator);
        {
            Client client(simulator, 1, 500);
            CONNECT(client);
            QVERIFY(!client.read(0, 18).isEmpty());
            QVERIFY(!client.read(1000, 22).isEmpty());
        }
        QCOMPARE(simulator.finish(), 0);
        // Uses the address read at the start. Nobody listens there any more, so connecting must
        // fail.
        Client late(simulator);
        QVERIFY(!late.connected());
    }

    void tcpClientsComeAndGo()
    {
        Simulator simulator("tcp", fixedState);
        START(simulator);
        {
            Client first(simulator);
            CONNECT(first);
            QVERIFY(!first.read(0, 18).isEmpty());
        }
        // A client that connects and says nothing keeps nobody out, and neither
        // do more of them than the station serves at once.
        std::vector<std::unique_ptr<Client>> idle;
        // Ten is more than the station serves at once, so the later ones are let in at the cost of
        // the earliest.
        for (int i = 0; i < 10; ++i) {
            idle.push_back(std::make_unique<Client>(simulator));
            QVERIFY2(idle.back()->connected(), idle.back()->lastErrorText());
        }
        Client next(simulator, 1, 1000);
        CONNECT(next);
        QVERIFY2(!next.read(1000, 22).isEmpty(), next.lastErrorText());
        // The oldest connections gave way; the newest are still served.
        QVERIFY(idle.front()->read(0, 18).isEmpty());
        // The last idle client was overtaken by one more connection, next, and must still have its
        // place.
        QVERIFY2(!idle.back()->read(0, 18).isEmpty(), idle.back()->lastErrorText());
        QVERIFY(simulator.running());
    }

    void stopsOnSignal_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("signal");
        QTest::newRow("tcp, SIGTERM") << "tcp" << SIGTERM;
        QTest::newRow("tcp, SIGINT") << "tcp" << SIGINT;
        QTest::newRow("pty, SIGTERM") << "pty" << SIGTERM;
        QTest::newRow("pty, SIGINT") << "pty" << SIGINT;
    }

    void stopsOnSignal()
    {
        QFETCH(QString, line);
        QFETCH(int, signal);
        QTemporaryDir dir;
        // Empty for TCP, which has no link, so the constructor adds no argument and the check at
        // the end is skipped.
        const QString link = line == "pty" ? dir.filePath("heatnode") : QString();
        Simulator simulator(line, fixedState, link);
        START(simulator);
        {
            Client client(simulator); // a client still connected does not hold it up
            CONNECT(client);
            QVERIFY(!client.read(0, 18).isEmpty());
            // Called inside the client's scope, so its connection is still open when the signal
            // arrives.
            QCOMPARE(simulator.stop(signal), 0);
        }
        if (!link.isEmpty())
            QVERIFY(!QFileInfo(link).isSymLink());
    }

    void staleLinkIsReplaced()
    {
        QTemporaryDir dir;
        const QString link = dir.filePath("heatnode");
        // The link points to a terminal that does not exist, like one left by a run that ended
        // without tidying up.
        QVERIFY(QFile::link("/dev/pts/no-such-terminal", link));
        Simulator simulator("pty", fixedState, link);
        START(simulator);
        // The old link has to be replaced by one to the new device and not merely accepted because
        // the name exists.
        QCOMPARE(QFileInfo(link).symLinkTarget(), simulator.where());
        Client client(simulator);
        CONNECT(client);
        QVERIFY(!client.read(0, 18).isEmpty());
    }

    void fileInTheLinksPlaceIsKept()
    {
        QTemporaryDir dir;
        const QString link = dir.filePath("heatnode");
        {
            // The inner scope closes the file, so its content is written out before the simulator
            // meets it.
            QFile file(link);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("keep me");
        }
        Simulator simulator("pty", fixedState, link);
        // started() is not called first: it could already notice the process ending, and finish()
        // would then return -1 instead of the exit code.
        QCOMPARE(simulator.finish(), 1);
        QVERIFY(simulator.errors().contains("not a symlink"));
        QFile file(link);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep me"));
    }

    void mbpollReads_data() { lineRows(); }

    void mbpollReads()
    {
        QFETCH(QString, line);
        const QString mbpoll = QStandardPaths::findExecutable("mbpoll");
        if (mbpoll.isEmpty())
            QSKIP("mbpoll is not installed (scripts/bootstrap installs it)");
        Simulator simulator(line, fixedState);
        START(simulator);
        const QStringList target = simulator.tcp()
                                       ? QStringList{"-m", "tcp", "-p", QString::number(simulator.port()), "127.0.0.1"}
                                       : QStringList{"-m", "rtu", "-b", "38400", "-d", "8", "-s", "2", "-P", "none",
                                                     simulator.where()};
        // Polls once (-1) with a timeout of 2 s (-o), as station 1 (-a). If mbpoll fails there is
        // no output to parse, and the size check after the call reports it.
        const auto run = [&](const QStringList& what) {
            QProcess process;
            process.start(mbpoll, QStringList{"-a", "1", "-1", "-o", "2"} + what + target);
            process.waitForFinished(startDeadlineMs);
            return process.readAllStandardOutput();
        };

        // mbpoll counts references from 1: -r 1001 is register 1000.
        const auto values = mbpollValues(run({"-r", "1001", "-t", "4:float", "-B", "-c", "11"}));
        // Each float takes two registers, so the 11 references go up in twos, from 1001 to 1021.
        QCOMPARE(values.size(), 11);
        QCOMPARE(values.value(1003), 55.0);
        QCOMPARE(values.value(1011), 20.0);
        QCOMPARE(values.value(1013), 1.0);
        // Compared as doubles because the number is parsed from mbpoll's decimal text. A float
        // 8.05 widened to double would not equal 8.05.
        QCOMPARE(values.value(1015), 8.05);
        QCOMPARE(values.value(1017), 24.12);
        QCOMPARE(values.value(1019), 30.0);
        QCOMPARE(values.value(1021), 2024.0);

        // Nine 32-bit integers from reference 1, which is register 0. Reference 5 is therefore
        // register 4, the flag for M1.
        const auto flags = mbpollValues(run({"-r", "1", "-t", "4:int", "-B", "-c", "9"}));
        QCOMPARE(flags.size(), 9);
        QCOMPARE(flags.value(1), 1.0);
        QCOMPARE(flags.value(3), 0.0);
        QCOMPARE(flags.value(5), 1.0);
        for (const double flag : flags)
            QVERIFY(flag == 0.0 || flag == 1.0);
    }
};

QTEST_GUILESS_MAIN(TestSimulator)
#include "tst_simulator.moc"
