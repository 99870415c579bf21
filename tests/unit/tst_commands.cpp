// Setpoint texts to singles, and what each command writes.
#include "commands/ModeSwitchCommand.h"
#include "commands/SetpointCommand.h"
#include "platform/Exceptions.h"
#include "ScriptedKorlink.h"

#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

using namespace kalvix;
using namespace kalvix::automation;
using kalvix::test::ScriptedKorlink;

namespace {

// An independent reading of a strictly valid text: the C++ stream parser in
// the classic locale, after swapping the separator for '.'.
float oracle(std::string text, const std::string& separator)
{
    // The whole separator is replaced, which matters when it takes several bytes in UTF-8. Only
    // its first occurrence changes, enough for a valid text.
    if (const auto at = text.find(separator); at != std::string::npos)
        text.replace(at, separator.size(), ".");
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    // Read in extended precision, then narrowed to double and to single in two steps. The steps
    // matter, since going straight to single can round a near-tie differently.
    long double x = 0;
    in >> x;
    return static_cast<float>(static_cast<double>(x));
}

} // namespace

// Tests the way from a typed text to the line the driver logs. Conversion is checked first on its
// own, against fixed results and against oracle; the command tests then run writeSetpoint and
// writeModeSwitch on a ScriptedKorlink and compare its log, which shows area, offset, type and
// value of every write.
class TestCommands : public QObject
{
    Q_OBJECT

private slots:
    void setpoint_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("error"); // expected message; empty when it converts

        // Fills the value column of rows that must fail; setpoint() never compares it there.
        const float none = 0;
        QTest::newRow("preset shift") << "20,0" << "," << 20.0f << "";
        QTest::newRow("preset slope") << "1,0" << "," << 1.0f << "";
        QTest::newRow("preset setback") << "0,0" << "," << 0.0f << "";
        // The same text that converts under a comma is refused under a point: only the given
        // separator counts.
        QTest::newRow("preset under a point")
            << "20,0" << "." << none << "'20,0' is not a valid floating point value";
        QTest::newRow("spaces around") << "  21,5  " << "," << 21.5f << "";
        // The exponent applies after the separator is read: 2,5 times 10 gives 25.
        QTest::newRow("exponent") << "2,5E1" << "," << 25.0f << "";
        QTest::newRow("small e, signed exponent") << "25e-1" << "," << 2.5f << "";
        QTest::newRow("negative") << "-3,25" << "," << -3.25f << "";
        QTest::newRow("plus") << "+7" << "," << 7.0f << "";
        // The sign of zero must survive. An ordinary comparison would call -0 and 0 equal, so
        // setpoint() compares bits.
        QTest::newRow("minus zero") << "-0" << "," << -0.0f << "";
        QTest::newRow("nearest single to 0.1") << "0,1" << "," << 0.1f << "";
        QTest::newRow("many digits")
            << "3,14159265358979323846264338327950288" << "," << 3.14159265f << "";
        QTest::newRow("largest single") << "3,4028234E38" << "," << 3.4028234e38f << "";
        // Too small for a single is no error, unlike too large.
        QTest::newRow("tiny rounds to zero") << "1E-50" << "," << 0.0f << "";
        // U+066B takes two bytes in UTF-8, so the separator has to be matched as a string and not
        // as one character.
        QTest::newRow("multi-byte separator") << "1\u066B5" << "\u066B" << 1.5f << "";
        QTest::newRow("abc") << "abc" << "," << none << "'abc' is not a valid floating point value";
        QTest::newRow("empty") << "" << "," << none << "'' is not a valid floating point value";
        QTest::newRow("spaces only") << "   " << "," << none << "'   ' is not a valid floating point value";
        QTest::newRow("grouping space") << "1 000" << "," << none << "'1 000' is not a valid floating point value";
        // Only spaces are trimmed, so a tab makes the text invalid.
        QTest::newRow("tab") << "\t5" << "," << none << "'\t5' is not a valid floating point value";
        QTest::newRow("second separator") << "1,2,3" << "," << none << "'1,2,3' is not a valid floating point value";
        QTest::newRow("exponent without digits") << "1e" << "," << none << "'1e' is not a valid floating point value";
        QTest::newRow("lone plus") << "+" << "," << none << "'+' is not a valid floating point value";
        QTest::newRow("lone minus") << "-" << "," << none << "'-' is not a valid floating point value";
        QTest::newRow("unit") << "20 C" << "," << none << "'20 C' is not a valid floating point value";
        // The message depends on which type overflows. 1E39 fits a double but not a single, 1E309
        // fits an 80-bit extended but not a double, and 1E5000 fits neither and is treated as an
        // invalid text.
        QTest::newRow("above single") << "1E39" << "," << none << "Invalid variant type conversion";
        QTest::newRow("below minus single") << "-1E39" << "," << none << "Invalid variant type conversion";
        QTest::newRow("above double") << "1E309" << "," << none << "Floating point overflow";
        QTest::newRow("above extended") << "1E5000" << "," << none << "'1E5000' is not a valid floating point value";
        QTest::newRow("huge exponent")
            << "1e99999999999999999999" << "," << none
            << "'1e99999999999999999999' is not a valid floating point value";
    }
    void setpoint()
    {
        QFETCH(QString, text);
        QFETCH(QString, separator);
        QFETCH(float, value);
        QFETCH(QString, error);
        const std::string typed = text.toStdString();
        const std::string sep = separator.toStdString();
        try {
            const float written = setpointValue(typed, sep);
            // Reached only when nothing was thrown, so a row that names an error has failed here.
            QVERIFY2(error.isEmpty(), "converted a text that must fail");
            // Compared as bits because QCOMPARE on floats allows a small difference, which would
            // hide an error in the last digit.
            QCOMPARE(std::bit_cast<std::uint32_t>(written), std::bit_cast<std::uint32_t>(value));
            QCOMPARE(std::bit_cast<std::uint32_t>(written),
                     std::bit_cast<std::uint32_t>(oracle(typed, sep)));
        } catch (const Exception& e) {
            QCOMPARE(QString::fromStdString(e.message()), error);
        }
    }

    void failureClasses()
    {
        // One text for each class: unreadable, too large for a single, too large for a double.
        // Callers can tell them apart by type and not just by message.
        QVERIFY_THROWS_EXCEPTION(EConvertError, setpointValue("x", ","));
        QVERIFY_THROWS_EXCEPTION(EVariantError, setpointValue("1E39", ","));
        QVERIFY_THROWS_EXCEPTION(EOverflow, setpointValue("1E309", ","));
    }

    // Generated texts, read by both parsers.
    void agreesWithOracle()
    {
        // A fixed seed gives the same texts on every run, so a failure can be repeated. The
        // unsigned arithmetic wraps modulo 2 to the power 32, which is well defined.
        std::uint32_t seed = 12345;
        auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
        for (int i = 0; i < 5000; ++i) {
            std::string text = (next() % 3 == 0) ? "-" : "";
            text += std::to_string(next() % 100000);
            // Each part is appended in its own statement, which fixes the order of the calls to
            // next.
            if (next() % 2)
                text += "," + std::to_string(next() % 1000000);
            // The exponent runs from -30 to 29. The largest possible text stays below 1E35, well
            // under the limit of a single, so no generated text can overflow and throw.
            if (next() % 3 == 0)
                text += "E" + std::to_string(int(next() % 60) - 30);
            const float ours = setpointValue(text, ",");
            QVERIFY2(std::bit_cast<std::uint32_t>(ours) ==
                         std::bit_cast<std::uint32_t>(oracle(text, ",")),
                     text.c_str());
        }
    }

    void setpointWritesOneSingle()
    {
        // Kept as the concrete class and not as IKorlink, so that the log and the failure fields
        // stay within reach.
        auto driver = ComPtr<ScriptedKorlink>::attach(new ScriptedKorlink);
        std::mutex lock;
        writeSetpoint(*driver, lock, datamap::posuvSetpointOffset, "22,5", ",");
        // The same value again must reach the driver again: an unchanged setpoint is not skipped.
        writeSetpoint(*driver, lock, datamap::posuvSetpointOffset, "22,5", ",");
        writeSetpoint(*driver, lock, datamap::sklonSetpointOffset, "1,0", ",");
        writeSetpoint(*driver, lock, datamap::utlumSetpointOffset, "0,0", ",");
        // The text is converted before the driver is called, so this adds no line and the log
        // below ends at four writes.
        QVERIFY_THROWS_EXCEPTION(EConvertError,
                                 writeSetpoint(*driver, lock, datamap::utlumSetpointOffset, "?", ","));
        QCOMPARE(driver->log, (std::vector<std::string>{"WriteData(1,68,R4:22.5)",
                                                        "WriteData(1,68,R4:22.5)",
                                                        "WriteData(1,72,R4:1)",
                                                        "WriteData(1,64,R4:0)"}));
    }

    void modeSwitches_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("written");
        // The last two numbers are the elements of the pair in index order. Note the difference
        // between the groups: cerpManOff writes two zeros, while utlumOff sets the second element.
        QTest::newRow("cerpAut") << 0 << "WriteData(0,76,UI4[0..1:1,0])";
        QTest::newRow("cerpManOn") << 1 << "WriteData(0,76,UI4[0..1:0,1])";
        QTest::newRow("cerpManOff") << 2 << "WriteData(0,76,UI4[0..1:0,0])";
        QTest::newRow("utlumOn") << 3 << "WriteData(0,84,UI4[0..1:1,0])";
        QTest::newRow("utlumOff") << 4 << "WriteData(0,84,UI4[0..1:0,1])";
    }
    void modeSwitches()
    {
        QFETCH(int, which);
        QFETCH(QString, written);
        // The column "which" is an index into this array, so its order has to follow the rows
        // above.
        const datamap::ElementPair pairs[] = {datamap::cerpAutPair, datamap::cerpManOnPair,
                                              datamap::cerpManOffPair, datamap::utlumOnPair,
                                              datamap::utlumOffPair};
        auto driver = ComPtr<ScriptedKorlink>::attach(new ScriptedKorlink);
        std::mutex lock;
        writeModeSwitch(*driver, lock, pairs[which]);
        // Both elements must go out in a single write; two separate writes would give two lines
        // here.
        QCOMPARE(driver->log.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(driver->log[0]), written);
    }

    void failedWriteRaisesTheDriversText()
    {
        auto driver = ComPtr<ScriptedKorlink>::attach(new ScriptedKorlink);
        // The line end is there to be cut: the exception must carry the text without it.
        driver->failWriteWith = "Illegal data address\r\n";
        std::mutex lock;
        try {
            writeModeSwitch(*driver, lock, datamap::utlumOnPair);
            QFAIL("no exception");
        } catch (const EOleException& e) {
            QCOMPARE(e.message(), std::string("Illegal data address"));
        }
    }

    // A command waits for a read in progress: both take the one lock.
    void commandWaitsForTheLock()
    {
        auto driver = ComPtr<ScriptedKorlink>::attach(new ScriptedKorlink);
        std::mutex lock;
        // Taken before the thread starts, so the command cannot get the lock first.
        std::unique_lock held(lock);
        // Atomic because the thread sets it while this one reads it.
        std::atomic<bool> written{false};
        std::thread command([&] {
            writeSetpoint(*driver, lock, datamap::posuvSetpointOffset, "1", ",");
            written = true;
        });
        // Gives the thread time to reach the lock; a command that ignored the lock would have
        // written by then.
        QTest::qWait(50);
        QVERIFY(!written);
        // Has to come before the join, or each thread would wait for the other without end.
        held.unlock();
        command.join();
        QVERIFY(written);
    }
};

QTEST_APPLESS_MAIN(TestCommands)
#include "tst_commands.moc"
