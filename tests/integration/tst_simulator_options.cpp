// heatnode-sim's command line: what each option sets, what is refused and why,
// and how the options become the node's settings. Runs with TZ=UTC.

#include "Options.h"
#include "Simulator.h"

#include <QtTest>

#include <string>
#include <vector>

using namespace heatnode;
using kalvix::registermap::WordOrder;

namespace {

// Turns one line of text into the argument list parseOptions expects. There is no quoting, so an
// option value in these tests can't contain a space. An OptionError passes straight through to the
// caller, which refused() relies on.
SimulatorOptions parse(const QString& line)
{
    // Dropping empty parts makes "" an empty argument list, as if the program were started bare.
    // Otherwise it would be one empty argument.
    const QStringList words = line.split(' ', Qt::SkipEmptyParts);
    // The string_views made below point into these strings, so the vector has to be filled first:
    // growing it moves the strings, and short ones keep their characters inside the object. It is
    // gone once parse returns, so the options must own their text.
    std::vector<std::string> storage;
    for (const QString& word : words)
        storage.push_back(word.toStdString());
    return parseOptions(std::vector<std::string_view>(storage.begin(), storage.end()));
}

} // namespace

class TestSimulatorOptions : public QObject
{
    Q_OBJECT

private slots:
    void defaults()
    {
        const SimulatorOptions options = parse("");
        QCOMPARE(options.transport, Transport::Tcp);
        QCOMPARE(options.tcpHost, std::string("127.0.0.1"));
        QCOMPARE(options.tcpPort, 1502);
        QCOMPARE(options.station, 1);
        QCOMPARE(options.speed, 1.0);
        QCOMPARE(options.clockSpeed, 1.0);
        // Unset is a state of its own here: nodeSettings then falls back to the time passed to it,
        // as the last test shows.
        QVERIFY(!options.clockStart);
        QVERIFY(options.logFile.empty());
        QCOMPARE(options.flagBase, 0);
        QCOMPARE(options.valueBase, 1000);
        QCOMPARE(options.wordOrder, WordOrder::HighFirst);
        QCOMPARE(options.faults.delayMs, 0);
        QVERIFY(options.faults.exceptionRanges.empty());
        QVERIFY(!options.help);
    }

    // Qt Test runs tcpAddress() once for each row below. QFETCH finds a column by name and type,
    // so both must agree with the addColumn calls.
    void tcpAddress_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("bare --tcp") << "--tcp" << "127.0.0.1" << 1502;
        // The value of --tcp is optional, so a following word that is itself an option must be
        // left alone and not taken as a host.
        QTest::newRow("bare --tcp before another option") << "--tcp --station 3" << "127.0.0.1" << 1502;
        QTest::newRow("host and port") << "--tcp 127.0.0.1:1602" << "127.0.0.1" << 1602;
        // Port 0 is a legal value and has to survive as 0, not be replaced by the default 1502.
        QTest::newRow("any free port") << "--tcp 127.0.0.1:0" << "127.0.0.1" << 0;
        QTest::newRow("port only") << "--tcp :2502" << "127.0.0.1" << 2502;
        QTest::newRow("host only") << "--tcp localhost" << "localhost" << 1502;
        // The brackets keep the colons of the address apart from the one before the port. They are
        // not part of the stored host.
        QTest::newRow("IPv6") << "--tcp [::1]:1503" << "::1" << 1503;
        QTest::newRow("with =") << "--tcp=127.0.0.1:1504" << "127.0.0.1" << 1504;
    }

    void tcpAddress()
    {
        QFETCH(QString, line);
        QFETCH(QString, host);
        QFETCH(int, port);
        const SimulatorOptions options = parse(line);
        QCOMPARE(options.transport, Transport::Tcp);
        QCOMPARE(QString::fromStdString(options.tcpHost), host);
        QCOMPARE(options.tcpPort, port);
    }

    // The link path is optional. It stays empty both at the end of the line and before another
    // option, and when it is given the option after it must still be read.
    void pseudoTerminal()
    {
        QCOMPARE(parse("--pty").transport, Transport::Pty);
        QVERIFY(parse("--pty").ptyLink.empty());
        QVERIFY(parse("--pty --station 2").ptyLink.empty());
        QCOMPARE(parse("--pty /tmp/heatnode --station 2").ptyLink, std::string("/tmp/heatnode"));
        QCOMPARE(parse("--pty /tmp/heatnode --station 2").station, 2);
    }

    // The port path may itself contain slashes, so the fields can only be told from it by counting
    // from the end. Parity is an optional last field: /dev/ttyUSB0/38400/8/2 has none and gives N.
    void serialLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<QString>("parity");
        QTest::newRow("path, no parity") << "/dev/ttyUSB0/38400/8/2" << "/dev/ttyUSB0" << 38400 << 8 << 2 << "N";
        QTest::newRow("even parity") << "/dev/ttyS1/19200/8/1/E" << "/dev/ttyS1" << 19200 << 8 << 1 << "E";
        // Parity is accepted in either case but stored in upper case, so code that uses it has one
        // spelling to handle.
        QTest::newRow("lower-case parity") << "/dev/ttyS1/9600/7/1/o" << "/dev/ttyS1" << 9600 << 7 << 1 << "O";
        QTest::newRow("deep path") << "/dev/serial/by-id/usb-x/115200/8/1/N"
                                   << "/dev/serial/by-id/usb-x" << 115200 << 8 << 1 << "N";
        QTest::newRow("plain name") << "COM1/38400/8/2" << "COM1" << 38400 << 8 << 2 << "N";
    }

    void serialLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, port);
        QFETCH(int, baud);
        QFETCH(int, dataBits);
        QFETCH(int, stopBits);
        QFETCH(QString, parity);
        const SimulatorOptions options = parse("--serial " + text);
        QCOMPARE(options.transport, Transport::Serial);
        QCOMPARE(QString::fromStdString(options.serial.port), port);
        QCOMPARE(options.serial.baud, baud);
        QCOMPARE(options.serial.dataBits, dataBits);
        QCOMPARE(options.serial.stopBits, stopBits);
        QCOMPARE(QString(QChar(options.serial.parity)), parity);
    }

    void modelAndMap()
    {
        // The adjacent literals join into one line, so each piece but the last ends with a space
        // to keep its options apart.
        const SimulatorOptions options = parse("--station 247 --speed 60 --clock-speed 0 --clock-start 2024-12-24T08:05:30 "
                                               "--log /tmp/x.jsonl --flag-base 2000 --value-base 0 --word-order low "
                                               "--seed 42 --hot-water 97");
        // 247 is the highest station accepted; refused_data has 248 turned down.
        QCOMPARE(options.station, 247);
        QCOMPARE(options.speed, 60.0);
        QCOMPARE(options.clockSpeed, 0.0);
        QVERIFY(options.clockStart);
        // The extra parentheses keep the commas inside the braces from being read as separate
        // macro arguments.
        QVERIFY((*options.clockStart == CalendarTime{2024, 12, 24, 8, 5, 30}));
        QCOMPARE(options.logFile, std::string("/tmp/x.jsonl"));
        // The value area may lie below the flag area: 2000 and 0 are accepted in this order.
        QCOMPARE(options.flagBase, 2000);
        QCOMPARE(options.valueBase, 0);
        QCOMPARE(options.wordOrder, WordOrder::LowFirst);
        QCOMPARE(options.seed, std::uint64_t(42));
        QCOMPARE(options.requiredHotWater, 97.0f);
        // Seconds may be left out and then count as 0.
        QVERIFY((parse("--clock-start 2025-01-02T03:04").clockStart == CalendarTime{2025, 1, 2, 3, 4, 0}));
    }

    void faults()
    {
        const FaultOptions faults = parse("--delay-ms 250 --drop-every 3 --exception-range 1000-1021 "
                                          "--exception-range 40:4 --close-after 5 --exit-after 9 "
                                          "--silent-after 7 --fail-after 2:6 --error-lamp")
                                        .faults;
        QCOMPARE(faults.delayMs, 250);
        QCOMPARE(faults.dropEvery, 3);
        QCOMPARE(int(faults.exceptionRanges.size()), 2);
        QCOMPARE(faults.exceptionRanges[0].first, 1000);
        QCOMPARE(faults.exceptionRanges[0].last, 1021);
        // A range without a code gets 2. The second range, 40:4, shows the other short form: a
        // single register is both first and last, and the number after the colon is the code.
        QCOMPARE(faults.exceptionRanges[0].code, 2);
        QCOMPARE(faults.exceptionRanges[1].first, 40);
        QCOMPARE(faults.exceptionRanges[1].last, 40);
        QCOMPARE(faults.exceptionRanges[1].code, 4);
        QCOMPARE(faults.closeAfter, 5);
        QCOMPARE(faults.exitAfter, 9);
        QCOMPARE(faults.silentAfter, 7);
        QCOMPARE(faults.failAfter, 2);
        QCOMPARE(faults.failCode, 6);
        QVERIFY(faults.errorLamp);
        // Without a code --fail-after uses 4, not the 2 that an exception range falls back to.
        QCOMPARE(parse("--fail-after 3").faults.failCode, 4);
    }

    // The second column is a fragment the error message must contain, mostly the option's name, so
    // that the user can see which part was refused.
    void refused_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("named");
        QTest::newRow("unknown option") << "--colour" << "--colour";
        QTest::newRow("stray word") << "tcp" << "tcp";
        QTest::newRow("two lines") << "--tcp --pty" << "only one";
        QTest::newRow("station 0") << "--station 0" << "--station";
        QTest::newRow("station 248") << "--station 248" << "--station";
        QTest::newRow("station missing") << "--station" << "--station";
        QTest::newRow("station not a number") << "--station one" << "--station";
        // The whole word must be a number; reading the leading 1 and ignoring the rest would
        // accept this.
        QTest::newRow("station with junk") << "--station 1x" << "--station";
        QTest::newRow("negative speed") << "--speed -1" << "--speed";
        // Common number parsers read "nan" as a valid double, and it compares false with
        // everything, so a plain test for below zero would let it through.
        QTest::newRow("speed not a number") << "--speed nan" << "--speed";
        QTest::newRow("port too big") << "--tcp 127.0.0.1:65536" << "--tcp";
        QTest::newRow("serial without fields") << "--serial /dev/ttyS0" << "--serial";
        QTest::newRow("serial bad data bits") << "--serial /dev/ttyS0/9600/9/1" << "data bits";
        QTest::newRow("serial bad stop bits") << "--serial /dev/ttyS0/9600/8/3" << "stop bits";
        QTest::newRow("serial no port") << "--serial /9600/8/1" << "port";
        QTest::newRow("range backwards") << "--exception-range 20-10" << "--exception-range";
        QTest::newRow("exception code 0") << "--exception-range 1-2:0" << "--exception-range";
        QTest::newRow("exception code 12") << "--exception-range 1-2:12" << "--exception-range";
        QTest::newRow("drop every 0") << "--drop-every 0" << "--drop-every";
        QTest::newRow("bad word order") << "--word-order middle" << "--word-order";
        // Only one base is given, but it meets the default value base of 1000, so the check has to
        // run on the final pair.
        QTest::newRow("areas overlap") << "--flag-base 1000" << "apart";
        // 65500 is itself a valid register number. The refusal comes from the area's length, as
        // only 36 registers, 65500 to 65535, are left from there.
        QTest::newRow("base beyond the registers") << "--value-base 65500" << "--value-base";
        QTest::newRow("clock start malformed") << "--clock-start 2024-12-24" << "--clock-start";
        QTest::newRow("clock start month 13") << "--clock-start 2024-13-01T00:00" << "--clock-start";
        QTest::newRow("flag with a value") << "--error-lamp=1" << "--error-lamp";
        // An equals sign with nothing after it counts as an empty value.
        QTest::newRow("empty log name") << "--log=" << "--log";
    }

    void refused()
    {
        QFETCH(QString, line);
        QFETCH(QString, named);
        try {
            parse(line);
            // Reached only if parse returns normally. QFAIL records the failure and leaves the
            // function.
            QFAIL("accepted");
        } catch (const OptionError& error) {
            // Only OptionError counts as a refusal. The message is also passed as the failure
            // text, so a mismatch shows what was really said.
            QVERIFY2(QString(error.what()).contains(named), error.what());
        }
    }

    void help()
    {
        QVERIFY(parse("--help").help);
        QVERIFY(parse("-h").help);
        const QString usage = QString::fromStdString(usageText());
        // This is a substring search, yet "--speed" can't be satisfied by "--clock-speed", because
        // only one dash precedes "speed" there.
        for (const char* option : {"--tcp", "--pty", "--serial", "--station", "--speed", "--clock-speed", "--clock-start",
                                   "--log", "--flag-base", "--value-base", "--word-order", "--seed", "--hot-water",
                                   "--delay-ms", "--drop-every", "--exception-range", "--close-after", "--exit-after",
                                   "--silent-after", "--fail-after", "--error-lamp"})
            QVERIFY2(usage.contains(option), option);
    }

    void nodeSettingsFollowTheOptions()
    {
        const SimulatorOptions options =
            parse("--speed 30 --clock-speed 2 --clock-start 2024-12-24T08:05:30 --value-base 3000 --word-order low "
                  "--seed 9 --hot-water 60 --error-lamp");
        // The second argument is the current time. With --clock-start given it must have no
        // effect, so 0 would show up at once in the clock checks below.
        const NodeSettings settings = nodeSettings(options, 0);
        QCOMPARE(settings.speed, 30.0);
        QCOMPARE(settings.clockSpeed, 2.0);
        QCOMPARE(settings.clockStart, double(fromLocalCalendar({2024, 12, 24, 8, 5, 30})));
        // The model's day begins at the same moment as the clock: 08:05:30 is 28800 + 300 + 30 =
        // 29130 seconds after midnight.
        QCOMPARE(settings.model.startSecondOfDay, 8 * 3600.0 + 5 * 60 + 30);
        QCOMPARE(settings.layout.valueBase, 3000);
        QCOMPARE(settings.layout.order, WordOrder::LowFirst);
        QCOMPARE(settings.model.seed, std::uint64_t(9));
        QCOMPARE(settings.model.requiredHotWater, 60.0f);
        QVERIFY(settings.model.errorLamp);

        // Without --clock-start the clock starts at the time given, and so does the model's day.
        const double noonUtc = 19000 * 86400.0 + 12 * 3600;
        // 19000 whole days plus 43200 seconds leaves 43200 as the second of the day. That is noon
        // only where local time is UTC, hence the fixed time zone.
        const NodeSettings now = nodeSettings(parse(""), noonUtc);
        QCOMPARE(now.clockStart, noonUtc);
        QCOMPARE(now.model.startSecondOfDay, 12 * 3600.0);
    }
};

QTEST_GUILESS_MAIN(TestSimulatorOptions)
#include "tst_simulator_options.moc"
