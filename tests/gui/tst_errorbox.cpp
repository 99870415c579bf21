// The error box and the guard every handler of the window runs through.
#include "GuiTestSupport.h"
#include "platform/Exceptions.h"
#include "window/ErrorBox.h"

#include <stdexcept>

using namespace kalvix;
using namespace kalvix::test;

// Checks errorBoxText on its own and then runGuarded with handlers that throw or succeed. An
// exception leaving a handler must end in a single critical box holding its message, and control
// must come back to the line after the call. The BoxCatcher is created before runGuarded in each
// guard test, since a box stays open until the catcher's timer presses OK. No form is needed, so
// the parent passed is nullptr.
class TestErrorBox : public QObject
{
    Q_OBJECT

private slots:
    void fullStopRule_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");

        QTest::newRow("empty stays empty") << ""
                                           << "";
        QTest::newRow("letter gets one") << "Interface not supported"
                                         << "Interface not supported.";
        QTest::newRow("digit gets one") << "OLE error 80004005"
                                        << "OLE error 80004005.";
        // The last character decides. '/' is code 47, one above '.' at 46, and gets a stop; '-' at
        // 45, in a later row, does not.
        QTest::newRow("slash, just above the stop") << "a/"
                                                    << "a/.";
        QTest::newRow("non-ASCII letter gets one") << "Zavři"
                                                   << "Zavři.";
        QTest::newRow("full stop stays") << "Done."
                                         << "Done.";
        QTest::newRow("exclamation stays") << "Stop!"
                                           << "Stop!";
        QTest::newRow("parenthesis stays") << "(code 5)"
                                           << "(code 5)";
        QTest::newRow("space stays") << "trailing "
                                     << "trailing ";
        QTest::newRow("minus, just below the stop") << "a-"
                                                    << "a-";
        QTest::newRow("closing quote stays") << "value 'x'"
                                             << "value 'x'";
        QTest::newRow("comma stays") << "a,"
                                     << "a,";
    }
    void fullStopRule()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(errorBoxText(message), shown);
    }

    void guardShowsWhatAHandlerThrows_data()
    {
        // The number picks what the handler throws: 0 the program's EConvertError, 1 a
        // std::runtime_error, 2 an int.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");

        QTest::newRow("program's own error") << 0 << "'12 ' is not a valid integer value.";
        QTest::newRow("standard exception") << 1 << "bad allocation.";
        QTest::newRow("anything else") << 2 << "Unknown exception.";
    }
    void guardShowsWhatAHandlerThrows()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);

        BoxCatcher catcher;
        bool carriedOn = false;
        runGuarded(nullptr, [kind] {
            if (kind == 0)
                throw EConvertError("'12 ' is not a valid integer value");
            if (kind == 1)
                throw std::runtime_error("bad allocation");
            // An int has no what() and no exception base class, so there is no message to show and
            // the text has to be a fixed one.
            throw 42;
        });
        // Reached only if the exception stayed inside runGuarded; otherwise the test function
        // would end at the call.
        carriedOn = true;

        QVERIFY(carriedOn);
        QCOMPARE(catcher.boxes().size(), 1u);
        const auto& box = catcher.boxes().front();
        QCOMPARE(box.text, text);
        QCOMPARE(box.title, QStringLiteral("Kalvix (Morvane)"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box.modality, Qt::ApplicationModal);
    }

    void guardStaysQuietWhenTheHandlerSucceeds()
    {
        BoxCatcher catcher;
        int runs = 0;
        runGuarded(nullptr, [&runs] { ++runs; });
        // The second call shows that one run leaves nothing behind that would block the next.
        runGuarded(nullptr, [&runs] { ++runs; });
        QCOMPARE(runs, 2);
        QVERIFY(catcher.boxes().empty());
    }

    // The program carries on after a box: the next handler runs and the work
    // the failed one did before throwing stays done.
    void partialWorkIsKept()
    {
        BoxCatcher catcher;
        QStringList done;
        runGuarded(nullptr, [&done] {
            done << "first step";
            throw EOleException("Line is down");
        });
        runGuarded(nullptr, [&done] { done << "next handler"; });
        QCOMPARE(done, QStringList({"first step", "next handler"}));
        // One entry only: the second handler raised no box, and "Line is down" gained its full
        // stop.
        QCOMPARE(catcher.texts(), QStringList{"Line is down."});
    }
};

QTEST_MAIN(TestErrorBox)
#include "tst_errorbox.moc"
