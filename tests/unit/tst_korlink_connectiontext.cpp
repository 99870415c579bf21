// Connection texts as the operator types them: which line and settings each
// names, and what is said about one that is wrong.
#include "driver/ConnectionText.h"

#include <QTest>

using namespace kalvix::korlink;
using kalvix::registermap::WordOrder;

// Runs connection texts through parseConnectionText and compares the LinkSettings that come back,
// or the message of the ConnectionTextError it throws. Three tables cover accepted texts, for
// serial lines, TCP lines and the options after them; a fourth covers refused ones. Qt Test fills
// each table by calling the function with the _data suffix before the test of the same name, so
// the two names must stay paired.
class tst_korlink_connectiontext : public QObject
{
    Q_OBJECT

private slots:
    void serialLine_data();
    void serialLine();
    void tcpLine_data();
    void tcpLine();
    void options_data();
    void options();
    void defaults();
    void rejected_data();
    void rejected();
};

void tst_korlink_connectiontext::serialLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<QChar>("parity");

    // Without a fifth field the parity is N.
    QTest::newRow("panel default") << "serialPort:COM1/38400/8/2" << "COM1" << 38400 << 8 << 2 << QChar('N');
    // The port may contain slashes itself, so the fields have to be counted from the right: 2, 8
    // and 38400 are split off and the rest is the port.
    QTest::newRow("path with slashes") << "serialPort:/dev/ttyUSB0/38400/8/2" << "/dev/ttyUSB0" << 38400 << 8 << 2 << QChar('N');
    QTest::newRow("parity even") << "serialPort:/dev/ttyUSB0/19200/8/1/E" << "/dev/ttyUSB0" << 19200 << 8 << 1 << QChar('E');
    // Parity is accepted in either case and stored in upper case.
    QTest::newRow("parity lower case") << "serialPort:COM3/9600/7/1/o" << "COM3" << 9600 << 7 << 1 << QChar('O');
    QTest::newRow("prefix in any case") << "SERIALPORT:COM2/115200/8/1" << "COM2" << 115200 << 8 << 1 << QChar('N');
    QTest::newRow("blanks around the text") << "  serialPort:COM1/38400/8/2 " << "COM1" << 38400 << 8 << 2 << QChar('N');
    QTest::newRow("by-id path") << "serialPort:/dev/serial/by-id/usb-FTDI_RS485-if00/9600/8/2/N"
                                << "/dev/serial/by-id/usb-FTDI_RS485-if00" << 9600 << 8 << 2 << QChar('N');
    // The 1 belongs to the port although it looks like a setting, because three numbers to its
    // right already fill the fields.
    QTest::newRow("port ending in a digit field") << "serialPort:/dev/tty/1/38400/8/2" << "/dev/tty/1" << 38400 << 8 << 2 << QChar('N');
}

void tst_korlink_connectiontext::serialLine()
{
    QFETCH(QString, text);
    QFETCH(QString, port);
    QFETCH(int, baud);
    QFETCH(int, dataBits);
    QFETCH(int, stopBits);
    QFETCH(QChar, parity);
    const LinkSettings settings = parseConnectionText(text.toStdString());
    // Checked before std::get, which throws if the variant holds the other kind of line.
    QVERIFY(settings.isSerial());
    const auto& line = std::get<SerialLine>(settings.line);
    QCOMPARE(QString::fromStdString(line.port), port);
    QCOMPARE(line.baud, baud);
    QCOMPARE(line.dataBits, dataBits);
    QCOMPARE(line.stopBits, stopBits);
    // Stored as a plain character, so it is wrapped in a QChar to match the column.
    QCOMPARE(QChar(line.parity), parity);
}

void tst_korlink_connectiontext::tcpLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    QTest::newRow("host and port") << "tcp:192.168.1.10:1502" << "192.168.1.10" << 1502;
    // 502 is the standard Modbus TCP port.
    QTest::newRow("default port") << "tcp:192.168.1.10" << "192.168.1.10" << 502;
    QTest::newRow("name") << "TCP:plc-kotelna.local:502" << "plc-kotelna.local" << 502;
    // The brackets keep the colons of the address apart from the one before the port, and are not
    // part of the host.
    QTest::newRow("IPv6 with port") << "tcp:[::1]:1502" << "::1" << 1502;
    QTest::newRow("IPv6 without port") << "tcp:[fe80::1]" << "fe80::1" << 502;
}

void tst_korlink_connectiontext::tcpLine()
{
    QFETCH(QString, text);
    QFETCH(QString, host);
    QFETCH(int, port);
    const LinkSettings settings = parseConnectionText(text.toStdString());
    QVERIFY(!settings.isSerial());
    const auto& line = std::get<TcpLine>(settings.line);
    QCOMPARE(QString::fromStdString(line.host), host);
    QCOMPARE(line.port, port);
}

void tst_korlink_connectiontext::options_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("retries");
    // True for LowFirst; options() compares it with a test of the word order.
    QTest::addColumn<bool>("lowFirst");
    QTest::addColumn<int>("flagBase");
    QTest::addColumn<int>("valueBase");

    QTest::newRow("all of them")
        << "tcp:10.0.0.5;timeout=300;retries=1;words=low;flagbase=100;valuebase=2000"
        << 300 << 1 << true << 100 << 2000;
    // Blanks around names, values and separators are dropped and case is ignored. Options not
    // named keep their defaults, here retries 2 and bases 0 and 1000.
    QTest::newRow("blanks and case") << "serialPort:COM1/38400/8/2 ; Timeout = 1000 ; WORDS=High"
                                     << 1000 << 2 << false << 0 << 1000;
    // Doubled and trailing semicolons are allowed, and zero retries is a valid value, not a
    // missing one.
    QTest::newRow("empty items are skipped") << "tcp:10.0.0.5;;retries=0;" << 500 << 0 << false << 0 << 1000;
    // These limits are themselves allowed; the refused table has 11 retries and a base of 65536,
    // each one step further.
    QTest::newRow("limits") << "tcp:10.0.0.5;timeout=60000;retries=10;flagbase=65535;valuebase=0"
                            << 60000 << 10 << false << 65535 << 0;
}

void tst_korlink_connectiontext::options()
{
    QFETCH(QString, text);
    QFETCH(int, timeoutMs);
    QFETCH(int, retries);
    QFETCH(bool, lowFirst);
    QFETCH(int, flagBase);
    QFETCH(int, valueBase);
    const LinkSettings settings = parseConnectionText(text.toStdString());
    QCOMPARE(settings.timeoutMs, timeoutMs);
    QCOMPARE(settings.retries, retries);
    QCOMPARE(settings.wordOrder == WordOrder::LowFirst, lowFirst);
    QCOMPARE(settings.flagBase, flagBase);
    QCOMPARE(settings.valueBase, valueBase);
}

void tst_korlink_connectiontext::defaults()
{
    // The text gives no options at all, so every value below is a default. A change to one of them
    // alters what existing texts mean.
    const LinkSettings settings = parseConnectionText("serialPort:COM1/38400/8/2");
    QCOMPARE(settings.timeoutMs, 500);
    QCOMPARE(settings.retries, 2);
    QCOMPARE(settings.wordOrder, WordOrder::HighFirst);
    QCOMPARE(settings.flagBase, 0);
    QCOMPARE(settings.valueBase, 1000);
}

void tst_korlink_connectiontext::rejected_data()
{
    QTest::addColumn<QString>("text");
    // Only a part of the message; rejected() looks for it anywhere in the text.
    QTest::addColumn<QString>("said");

    QTest::newRow("empty") << "" << "the connection text is empty";
    // Blanks are removed first, so this counts as empty and not as a text without a prefix.
    QTest::newRow("blanks only") << "   " << "the connection text is empty";
    QTest::newRow("no prefix") << "COM1/38400/8/2" << "'COM1/38400/8/2' names no line";
    QTest::newRow("unknown prefix") << "udp:10.0.0.5" << "starts with serialPort: or tcp:";
    QTest::newRow("serial without fields") << "serialPort:COM1" << "is incomplete";
    QTest::newRow("serial one field short") << "serialPort:COM1/38400/8" << "'serialPort:COM1/38400/8' is incomplete";
    // There are four parts, as in a complete text, but the last is a parity letter. One number is
    // therefore missing, and the message must say so and not complain about a field.
    QTest::newRow("serial short with parity") << "serialPort:COM1/8/2/N" << "is incomplete";
    QTest::newRow("serial without port") << "serialPort:/38400/8/2" << "the serial port is missing";
    QTest::newRow("baud not a number") << "serialPort:COM1/fast/8/2" << "baud rate 'fast' is not a number";
    QTest::newRow("baud not supported") << "serialPort:COM1/12345/8/2" << "baud rate '12345' is not one a serial line can run at";
    QTest::newRow("baud libmodbus would replace") << "serialPort:COM1/2000000/8/2" << "baud rate '2000000'";
    // Only digits count as a number, so a leading plus is refused even before a valid rate.
    QTest::newRow("baud with sign") << "serialPort:COM1/+9600/8/2" << "baud rate '+9600' is not a number";
    QTest::newRow("data bits") << "serialPort:COM1/38400/9/2" << "data bits '9' is not a number from 5 to 8";
    QTest::newRow("stop bits") << "serialPort:COM1/38400/8/3" << "stop bits '3' is not a number from 1 to 2";
    // The final slash adds an empty field. Counted from the right it stands where the stop bits
    // belong, so the message names those and not the parity.
    QTest::newRow("stop bits empty") << "serialPort:COM1/38400/8/2/" << "stop bits '' is not a number";
    QTest::newRow("parity") << "serialPort:COM1/38400/8/2/X" << "parity 'X' is not N, E or O";
    // A longer word is refused too, although its first letter would be a valid parity.
    QTest::newRow("parity word") << "serialPort:COM1/38400/8/2/Even" << "parity 'Even' is not N, E or O";
    QTest::newRow("tcp without host") << "tcp:" << "the TCP host is missing";
    // The host before the second colon is empty; the valid port does not make up for it.
    QTest::newRow("tcp only port") << "tcp::502" << "the TCP host is missing";
    QTest::newRow("tcp port zero") << "tcp:10.0.0.5:0" << "TCP port '0' is not a number from 1 to 65535";
    QTest::newRow("tcp port too big") << "tcp:10.0.0.5:65536" << "TCP port '65536'";
    QTest::newRow("tcp port empty") << "tcp:10.0.0.5:" << "TCP port ''";
    // Without brackets it is unclear which colon starts the port, so the message says how to write
    // the address.
    QTest::newRow("tcp bare IPv6") << "tcp:::1:502" << "write an IPv6 address in brackets";
    QTest::newRow("tcp open bracket") << "tcp:[::1:502" << "lacks its closing ']'";
    QTest::newRow("unknown option") << "tcp:10.0.0.5;speed=9600" << "unknown option 'speed' (known: timeout, retries, words, flagbase, valuebase)";
    QTest::newRow("option without value") << "tcp:10.0.0.5;timeout" << "option 'timeout' needs a value";
    QTest::newRow("option with empty value") << "tcp:10.0.0.5;retries=" << "option 'retries' needs a value";
    // Repeating an option is an error: neither the first nor the last value wins silently.
    QTest::newRow("option twice") << "tcp:10.0.0.5;retries=1;retries=2" << "option 'retries' is given twice";
    QTest::newRow("option without name") << "tcp:10.0.0.5;=5" << "has no name";
    QTest::newRow("timeout zero") << "tcp:10.0.0.5;timeout=0" << "timeout '0' is not a number from 1 to 60000";
    // The whole value must be digits; reading 300 and ignoring the rest would hide a wrong unit.
    QTest::newRow("timeout with unit") << "tcp:10.0.0.5;timeout=300ms" << "timeout '300ms'";
    QTest::newRow("retries too many") << "tcp:10.0.0.5;retries=11" << "retries '11' is not a number from 0 to 10";
    QTest::newRow("word order") << "tcp:10.0.0.5;words=middle" << "words 'middle' is not high or low";
    // One more than 65535, the highest 16-bit register address.
    QTest::newRow("base beyond registers") << "tcp:10.0.0.5;valuebase=65536" << "valuebase '65536'";
    QTest::newRow("negative base") << "tcp:10.0.0.5;flagbase=-1" << "flagbase '-1'";
}

void tst_korlink_connectiontext::rejected()
{
    QFETCH(QString, text);
    QFETCH(QString, said);
    try {
        parseConnectionText(text.toStdString());
        // Reached only if nothing was thrown. An exception of another class is not caught here and
        // fails the test as well.
        QFAIL("the text was taken");
    } catch (const ConnectionTextError& e) {
        const QString message = QString::fromUtf8(e.what());
        // On a mismatch the complete message is printed, which shows what was said in place of the
        // expected part.
        QVERIFY2(message.contains(said), qPrintable(message));
    }
}

QTEST_APPLESS_MAIN(tst_korlink_connectiontext)
#include "tst_korlink_connectiontext.moc"
