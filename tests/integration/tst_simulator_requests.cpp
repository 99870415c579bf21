// What the simulated station makes of a received frame: the decoded request, the
// JSON line it logs, and the fault plan's verdict request by request.

#include "FaultPlan.h"
#include "Request.h"
#include "RequestLog.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <string>
#include <vector>

using namespace heatnode;


namespace {

using Bytes = std::vector<std::uint8_t>;

// A frame as libmodbus hands it over: MBAP header (7 bytes, unit last) for TCP,
// or the station byte, the PDU and two CRC bytes for RTU.
Bytes frame(bool tcp, int station, const Bytes& pdu)
{
    Bytes bytes;
    if (tcp) {
        // The length counts the unit byte as well as the PDU, so a 5-byte PDU gives 6. It fills
        // only the low byte, which limits a PDU here to 254 bytes.
        const auto length = static_cast<std::uint8_t>(pdu.size() + 1);
        bytes = {0x12, 0x34, 0x00, 0x00, 0x00, length};
    }
    // This byte ends the header in both forms. The PDU therefore starts at index 7 for TCP and 1
    // for RTU, the offsets lineOf passes to decodeRequest.
    bytes.push_back(static_cast<std::uint8_t>(station));
    bytes.insert(bytes.end(), pdu.begin(), pdu.end());
    if (!tcp) {
        bytes.push_back(0xAA); // CRC bytes, not looked at here
        bytes.push_back(0x55);
    }
    return bytes;
}

// Runs a frame through decoding and logging in one go. "none" is not JSON, so a frame that fails
// to decode can't match an expected line.
std::string lineOf(bool tcp, int station, const Bytes& pdu)
{
    const Bytes bytes = frame(tcp, station, pdu);
    const auto request = decodeRequest(bytes.data(), int(bytes.size()), tcp ? 7 : 1);
    return request ? jsonLine(*request) : "none";
}

// Builds a register read directly, without a frame, for tests that are only about ranges, faults
// or the log.
Request read(int address, int count)
{
    Request request;
    request.station = 1;
    request.function = 3;
    request.address = address;
    request.count = count;
    return request;
}

// The plan is taken by reference because decide() counts requests: each call moves it on, and the
// verdicts depend on how many came before. Every request reads 1000 to 1021.
std::vector<Verdict> verdicts(FaultPlan& plan, int requests)
{
    std::vector<Verdict> seen;
    for (int i = 0; i < requests; ++i)
        seen.push_back(plan.decide(read(1000, 22)).verdict);
    return seen;
}

} // namespace

// Qt Test stores column values as meta-types, so these types must be declared before addColumn and
// QFETCH can use them.
Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(heatnode::FaultOptions)
Q_DECLARE_METATYPE(std::vector<heatnode::Verdict>)

class TestSimulatorRequests : public QObject
{
    Q_OBJECT

private slots:
    void decodesAndLogs_data()
    {
        QTest::addColumn<bool>("tcp");
        QTest::addColumn<int>("station");
        QTest::addColumn<Bytes>("pdu");
        QTest::addColumn<QByteArray>("line");
        // The same PDUs go through both framings and must give the same line, so nothing of the
        // transport shows in the log.
        for (const bool tcp : {true, false}) {
            const QByteArray line = tcp ? "TCP " : "RTU ";
            QTest::addRow("%s value block read", line.constData())
                << tcp << 1 << Bytes{0x03, 0x03, 0xE8, 0x00, 0x16}
                << QByteArray(R"({"function":3,"station":1,"address":1000,"count":22})");
            // 0x040A is address 1034, followed by two registers and their byte count of 4. The
            // values are logged as raw 16-bit registers: 0x41B4 is 16820.
            QTest::addRow("%s shift write", line.constData())
                << tcp << 1 << Bytes{0x10, 0x04, 0x0A, 0x00, 0x02, 0x04, 0x41, 0xB4, 0x00, 0x00}
                << QByteArray(R"({"function":16,"station":1,"address":1034,"count":2,"values":[16820,0]})");
        }
        QTest::newRow("flag block read, station 7")
            << false << 7 << Bytes{0x03, 0x00, 0x00, 0x00, 0x12}
            << QByteArray(R"({"function":3,"station":7,"address":0,"count":18})");
        // Function 6 carries no count field, so the count of 1 is supplied by the decoder.
        QTest::newRow("write single")
            << true << 1 << Bytes{0x06, 0x04, 0x0A, 0x41, 0xA8}
            << QByteArray(R"({"function":6,"station":1,"address":1034,"count":1,"values":[16808]})");
        // The request claims 4 registers but brings 4 bytes, enough for two. The log keeps the
        // claimed count and lists only the values present, without reading past the frame.
        QTest::newRow("write claiming more values than it carries")
            << true << 1 << Bytes{0x10, 0x00, 0x26, 0x00, 0x04, 0x08, 0x00, 0x00, 0x00, 0x01}
            << QByteArray(R"({"function":16,"station":1,"address":38,"count":4,"values":[0,1]})");
        QTest::newRow("function without an address")
            << true << 1 << Bytes{0x11} << QByteArray(R"({"function":17,"station":1})");
        // One address byte is missing and the CRC follows directly. If the CRC were taken as data,
        // 0x03 and 0xAA would pass for address 938.
        QTest::newRow("read cut short")
            << false << 1 << Bytes{0x03, 0x03} << QByteArray(R"({"function":3,"station":1})");
    }

    void decodesAndLogs()
    {
        QFETCH(bool, tcp);
        QFETCH(int, station);
        QFETCH(Bytes, pdu);
        QFETCH(QByteArray, line);
        QCOMPARE(QByteArray::fromStdString(lineOf(tcp, station, pdu)), line);
    }

    void writesKnowTheirRegisters()
    {
        // Function 0x17 reads and writes in one request: 22 registers from 1000 are read, and 2
        // registers from 38 are written. touches() has to look at both parts.
        const Bytes readWrite = frame(true, 1, {0x17, 0x03, 0xE8, 0x00, 0x16, 0x00, 0x26, 0x00, 0x02, 0x04, 0, 1, 0, 0});
        const auto both = decodeRequest(readWrite.data(), int(readWrite.size()), 7);
        QVERIFY(both);
        QCOMPARE(both->writeAddress.value_or(-1), 38);
        QCOMPARE(both->writeCount, 2);
        QVERIFY(both->touches(39, 39)); // the written part
        QVERIFY(both->touches(1021, 1030)); // the read part

        const Bytes plainRead = frame(false, 1, {0x03, 0x00, 0x00, 0x00, 0x12});
        QVERIFY(!decodeRequest(plainRead.data(), int(plainRead.size()), 1)->writeAddress);
        QVERIFY(!decodeRequest(plainRead.data(), 0, 1)); // nothing there at all
    }

    // A request's last register is address + count - 1, and both ends of the range are inclusive.
    // So 990 with 10 registers stops at 999 and misses, while 11 reach 1000.
    void rangeTouches_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("touches");
        // The range is 1000..1021, the value block.
        QTest::newRow("the block itself") << 1000 << 22 << true;
        QTest::newRow("ends just before") << 990 << 10 << false;
        QTest::newRow("last register of the request is the first of the range") << 990 << 11 << true;
        QTest::newRow("starts on the last of the range") << 1021 << 2 << true;
        QTest::newRow("starts just after") << 1022 << 2 << false;
        // Registers 900 to 1024: neither end of the request lies in the range, so testing the ends
        // alone would miss the overlap.
        QTest::newRow("covers it") << 900 << 125 << true;
    }

    void rangeTouches()
    {
        QFETCH(int, address);
        QFETCH(int, count);
        QFETCH(bool, touches);
        QCOMPARE(read(address, count).touches(1000, 1021), touches);
    }

    void faultSequences_data()
    {
        const auto A = Verdict::Answer;
        const auto I = Verdict::Ignore;
        const auto E = Verdict::Exception;
        QTest::addColumn<FaultOptions>("faults");
        QTest::addColumn<std::vector<Verdict>>("expected");
        FaultOptions none;
        QTest::newRow("none") << none << std::vector{A, A, A, A};
        FaultOptions drop;
        drop.dropEvery = 3;
        // Requests are counted from 1, so the 3rd and 6th are ignored and the count carries on
        // past them.
        QTest::newRow("drop every 3rd") << drop << std::vector{A, A, I, A, A, I, A};
        FaultOptions silent;
        silent.silentAfter = 2;
        QTest::newRow("silent after 2") << silent << std::vector{A, A, I, I, I};
        FaultOptions fail;
        fail.failAfter = 1;
        QTest::newRow("fail after 1") << fail << std::vector{A, E, E};
        FaultOptions range;
        range.exceptionRanges.push_back({1010, 1010, 2});
        QTest::newRow("range inside the block") << range << std::vector{E, E};
        FaultOptions elsewhere;
        elsewhere.exceptionRanges.push_back({0, 17, 2});
        QTest::newRow("range elsewhere") << elsewhere << std::vector{A, A};
        // Starts as a copy with silentAfter 2. Request 1 is within both limits, request 2 is past
        // failAfter only, and request 3 is past both, where Ignore must win.
        FaultOptions silentWins = silent;
        silentWins.failAfter = 1;
        QTest::newRow("silence wins over failing") << silentWins << std::vector{A, E, I};
    }

    void faultSequences()
    {
        QFETCH(FaultOptions, faults);
        QFETCH(std::vector<Verdict>, expected);
        // A new plan for each row, so that counting starts from zero.
        FaultPlan plan(faults);
        QCOMPARE(verdicts(plan, int(expected.size())), expected);
        // Ignored and refused requests are counted like answered ones.
        QCOMPARE(plan.requests(), int(expected.size()));
    }

    void faultCodesAndDelay()
    {
        FaultOptions faults;
        faults.delayMs = 250;
        faults.failAfter = 2;
        faults.failCode = 6;
        faults.exceptionRanges.push_back({1000, 1001, 3});
        FaultPlan plan(faults);
        // Request 1 touches 1000 to 1001 and gets the range's own code 3, although failAfter is
        // not yet reached.
        const Decision ranged = plan.decide(read(1000, 22));
        QCOMPARE(ranged.verdict, Verdict::Exception);
        QCOMPARE(ranged.exceptionCode, 3);
        QCOMPARE(ranged.delayMs, 250);
        const Decision plain = plan.decide(read(0, 18));
        QCOMPARE(plain.verdict, Verdict::Answer);
        QCOMPARE(plain.delayMs, 250);
        // This third request is the first past failAfter 2, so it gets failCode 6. The one refused
        // by range must have been counted, or this would be only the second and be answered.
        const Decision failed = plan.decide(read(0, 18));
        QCOMPARE(failed.verdict, Verdict::Exception);
        QCOMPARE(failed.exceptionCode, 6);
    }

    void endsOfTheRun()
    {
        FaultOptions faults;
        faults.exitAfter = 2;
        faults.closeAfter = 3;
        FaultPlan plan(faults);
        // The decision is dropped; the call is made only to advance the count that exitNow() looks
        // at.
        plan.decide(read(0, 18));
        QVERIFY(!plan.exitNow());
        plan.decide(read(0, 18));
        QVERIFY(plan.exitNow());
        // closeConnection() judges the number it is given, not the plan's own count: the plan has
        // seen two requests both here and on the next line.
        QVERIFY(!plan.closeConnection(2));
        QVERIFY(plan.closeConnection(3));

        // With default options both limits are off, so no number of requests may end the run.
        FaultPlan endless(FaultOptions{});
        for (int i = 0; i < 100; ++i)
            endless.decide(read(0, 18));
        QVERIFY(!endless.exitNow());
        QVERIFY(!endless.closeConnection(100));
    }

    void logFileHoldsOneLinePerRequest()
    {
        QTemporaryDir dir;
        const std::string path = dir.filePath("requests.jsonl").toStdString();
        {
            // The inner scope closes this stream, so the old text is on disk before the log opens
            // the same path.
            std::ofstream old(path);
            old << "from an earlier run\n";
        }
        RequestLog log(path);
        log.record(read(1000, 22));
        // Flushed at once: readable while the log is still open.
        std::ifstream in(path);
        std::string line;
        QVERIFY(std::getline(in, line));
        QCOMPARE(QByteArray::fromStdString(line), QByteArray(R"({"function":3,"station":1,"address":1000,"count":22})"));
        // The new record was the first line and nothing follows it, so opening the log discards
        // what an earlier run left.
        QVERIFY(!std::getline(in, line));

        // A log that can't be opened, here because its directory doesn't exist, must be reported
        // by the constructor and not at the first record.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, RequestLog(dir.filePath("missing/dir/log").toStdString()));
    }
};

QTEST_GUILESS_MAIN(TestSimulatorRequests)
#include "tst_simulator_requests.moc"
