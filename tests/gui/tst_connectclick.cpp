// connectClick: creating the driver, handing it both texts, the failure rows
// and the station-address conversion, and the connected layout.
#include "GuiTestSupport.h"

#include <QRadioButton>
#include <QRegularExpression>

using namespace kalvix;
using namespace kalvix::test;

namespace {

// Each test builds a TForm1, puts it on screen, types two texts and clicks connect, then compares
// three traces: the boxes BoxCatcher recorded, the calls the fake driver logged and which controls
// are enabled. useComponents has to come before the click, because the driver is created during
// it, and a later call changes what the next click finds. The catcher also has to exist by then,
// since an open box would otherwise wait for someone to press OK. Slots ending in _data supply the
// rows for the slot they are named after.
const char* const connectionInputs[] = {"connection", "address", "connect"};
// These are enabled only while connected, the reverse of connectionInputs; the two functions below
// check both directions.
const char* const commandControls[] = {"posuvSet",  "sklonSet",   "utlumSet", "cerpAut",
                                       "cerpManOn", "cerpManOff", "utlumOn",  "utlumOff"};

// A failed QVERIFY returns from this function only: the test is marked as failed, but its caller
// runs on. Passing the name to QVERIFY2 puts the offending control in the failure report.
void verifyNotConnected(const TForm1& form)
{
    QVERIFY(!form.running);
    for (const char* name : connectionInputs)
        QVERIFY2(control(form, name)->isEnabled(), name);
    for (const char* name : commandControls)
        QVERIFY2(!control(form, name)->isEnabled(), name);
}

void verifyConnected(const TForm1& form)
{
    QVERIFY(form.running);
    for (const char* name : connectionInputs)
        QVERIFY2(!control(form, name)->isEnabled(), name);
    for (const char* name : commandControls)
        QVERIFY2(control(form, name)->isEnabled(), name);
}

const QString defaultConnection = QStringLiteral("serialPort:COM1/38400/8/2");

} // namespace

class TestConnectClick : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every data row as well as every plain test, so the lamp files are in the current
    // directory before a form is built.
    void init()
    {
        dir_ = std::make_unique<WorkingDirectory>();
        WorkingDirectory::addSampleLamps();
    }
    void cleanup()
    {
        // The destructor's body restores the old working directory before the member holding the
        // temporary one is destroyed, so the process is not inside the directory being deleted.
        dir_.reset();
        // Unsets the variable, so one row's scenario cannot carry over into the next.
        useComponents("");
    }

    // Each failing step: the box, what `driver` holds and what reached it.
    void failures_data()
    {
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<QString>("connectionText");
        QTest::addColumn<QString>("addressText");
        QTest::addColumn<QString>("message"); // a pattern for the box text
        QTest::addColumn<bool>("driverSet");
        QTest::addColumn<QStringList>("calls");

        // In the first four rows creation itself fails, so driver stays empty and neither text
        // reaches a component.
        QTest::newRow("no component registered at all")
            << QByteArray("") << defaultConnection << "1"
            << "Invalid class string\\." << false << QStringList();
        QTest::newRow("only another ProgID registered")
            << QByteArray("otherprogid") << defaultConnection << "1"
            << "Invalid class string\\." << false << QStringList();
        QTest::newRow("library cannot be loaded")
            << QByteArray("broken") << defaultConnection << "1"
            << "Cannot load component library .*libfake_broken\\.so: .*" << false << QStringList();
        QTest::newRow("object without IKorlink")
            << QByteArray("nointerface") << defaultConnection << "1"
            << "Interface not supported\\." << false << QStringList();
        // The fake takes its orders from the connection text: the call named after "fail." fails
        // with the words after "=". The failing call is still logged.
        QTest::newRow("SetConnection fails with a description")
            << QByteArray("recording") << "fail.SetConnection=Port COM7 cannot be opened"
            << "1"
            << "Port COM7 cannot be opened\\." << true
            << QStringList{"SetConnection(fail.SetConnection=Port COM7 cannot be opened)"};
        QTest::newRow("description's own full stops are cut, one is shown")
            << QByteArray("recording") << "fail.SetConnection=No such port..  "
            << "1"
            << "No such port\\." << true
            << QStringList{"SetConnection(fail.SetConnection=No such port..  )"};
        // The text passes SetConnection here and makes the later call fail, so both calls are
        // expected in the log.
        QTest::newRow("SetStationAddress fails")
            << QByteArray("recording") << "fail.SetStationAddress=Station 5 is out of range"
            << "5"
            << "Station 5 is out of range\\." << true
            << QStringList{"SetConnection(fail.SetStationAddress=Station 5 is out of range)",
                           "SetStationAddress(5)"};
    }
    void failures()
    {
        QFETCH(QByteArray, scenario);
        QFETCH(QString, connectionText);
        QFETCH(QString, addressText);
        QFETCH(QString, message);
        QFETCH(bool, driverSet);
        QFETCH(QStringList, calls);

        useComponents(scenario.constData());
        BoxCatcher catcher;
        TForm1 form;
        showAndWait(form);
        connectWith(form, connectionText, addressText);

        // A mismatch returns at once, so front() is not reached with an empty list.
        QCOMPARE(catcher.boxes().size(), 1u);
        const auto& box = catcher.boxes().front();
        QVERIFY2(QRegularExpression("^" + message + "$").match(box.text).hasMatch(),
                 qPrintable(box.text));
        QCOMPARE(box.title, QStringLiteral("Kalvix (Morvane)"));
        QCOMPARE(bool(form.driver), driverSet);
        QCOMPARE(callLog(form), calls);
        // Holds for the rows with a driver too: having one is not the same as being connected.
        verifyNotConnected(form);
    }

    void badAddresses_data()
    {
        QTest::addColumn<QString>("addressText");

        QTest::newRow("space after") << "12 ";
        QTest::newRow("empty") << "";
        QTest::newRow("spaces only") << "   ";
        QTest::newRow("tab before") << "\t12";
        QTest::newRow("sign before $") << "-$1F";
        QTest::newRow("sign before 0x") << "+0x1F";
        QTest::newRow("just above int32") << "2147483648";
        QTest::newRow("just below int32") << "-2147483649";
        // A 1 and eight F digits need 1 + 32 bits; eight F alone are accepted and give -1.
        QTest::newRow("33 significant bits") << "$1FFFFFFFF";
        QTest::newRow("prefix without digits") << "$";
        QTest::newRow("0x without digits") << "0x";
        QTest::newRow("lone sign") << "-";
        QTest::newRow("letters") << "abc";
        QTest::newRow("two numbers") << "1 2";
        QTest::newRow("digit then letter") << "12a";
        QTest::newRow("not a hex digit") << "0x1G";
        QTest::newRow("decimal point") << "1.0";
    }
    void badAddresses()
    {
        QFETCH(QString, addressText);

        useComponents("recording");
        BoxCatcher catcher;
        TForm1 form;
        showAndWait(form);
        connectWith(form, defaultConnection, addressText);

        // Comparing the whole list checks the count as well: one box, quoting the text exactly as
        // typed, spaces and tab included.
        QCOMPARE(catcher.texts(),
                 QStringList{"'" + addressText + "' is not a valid integer value."});
        // The driver exists and already holds the connection text.
        QVERIFY(form.driver);
        // SetConnection runs before the address is converted, so the refusal stops the sequence
        // with SetStationAddress not called.
        QCOMPARE(callLog(form), QStringList{"SetConnection(" + defaultConnection + ")"});
        verifyNotConnected(form);
    }

    void goodAddresses_data()
    {
        QTest::addColumn<QString>("addressText");
        QTest::addColumn<int>("station");

        QTest::newRow("default") << "1" << 1;
        QTest::newRow("space before") << " 12" << 12;
        QTest::newRow("plus") << "+5" << 5;
        QTest::newRow("minus") << "-5" << -5;
        QTest::newRow("leading zeros") << "007" << 7;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("int32 top") << "2147483647" << 2147483647;
        // 2147483648 does not fit an int, so the lowest value is built as -2147483647 - 1.
        QTest::newRow("int32 bottom") << "-2147483648" << int(-2147483647 - 1);
        QTest::newRow("$") << "$1F" << 31;
        QTest::newRow("0x") << "0x1F" << 31;
        QTest::newRow("0X, lower-case digits") << "0X1f" << 31;
        QTest::newRow("x") << "x1F" << 31;
        QTest::newRow("X") << "X1F" << 31;
        // Hex fills the 32 bits directly and the top bit becomes the sign, so $80000000 in the
        // next row is the lowest int.
        QTest::newRow("eight F is -1") << "$FFFFFFFF" << -1;
        QTest::newRow("top bit set") << "$80000000" << int(-2147483647 - 1);
        QTest::newRow("hex leading zeros are free") << "$000000000001F" << 31;
        QTest::newRow("space before hex") << "  0x10" << 16;
    }
    void goodAddresses()
    {
        QFETCH(QString, addressText);
        QFETCH(int, station);

        useComponents("recording");
        BoxCatcher catcher;
        TForm1 form;
        showAndWait(form);
        connectWith(form, defaultConnection, addressText);

        QVERIFY2(catcher.boxes().empty(), qPrintable(catcher.texts().join('|')));
        // Only the first two entries are compared, because the poll thread may already be adding
        // its own.
        QCOMPARE(callLog(form).mid(0, 2),
                 QStringList({"SetConnection(" + defaultConnection + ")",
                              QString("SetStationAddress(%1)").arg(station)}));
        verifyConnected(form);
    }

    void emptyConnectionTextReachesTheDriverAsNull()
    {
        useComponents("recording");
        BoxCatcher catcher;
        TForm1 form;
        showAndWait(form);
        connectWith(form, "", "1");
        QVERIFY(catcher.boxes().empty());
        QCOMPARE(callLog(form).value(0), QStringLiteral("SetConnection(null)"));
    }

    // Connected: the inputs stay off and the commands on; polling has begun.
    void connectedLayout()
    {
        useComponents("recording");
        BoxCatcher catcher;
        TForm1 form;
        showAndWait(form);
        connectWith(form, defaultConnection, "1");
        QVERIFY(catcher.boxes().empty());
        verifyConnected(form);
        // The reading happens on the poll thread after the click has started it, so these two
        // checks retry while events are processed.
        QTRY_VERIFY(callLog(form).contains("ReadData(1,0,44)"));
        QTRY_COMPARE(control<QLineEdit>(form, "venkTeplota")->text(), QStringLiteral("12.5"));
        // Nothing checks a radio button by itself.
        for (QRadioButton* radio : form.findChildren<QRadioButton*>())
            QVERIFY(!radio->isChecked());
        // Checked again now that a reading has been shown: polling must leave the enabled states
        // alone.
        verifyConnected(form);
    }

    // A bad address after a good connection text; once it is corrected, the
    // next click makes a new object and the first one is released.
    void correctedSecondAttempt()
    {
        useComponents("recording");
        BoxCatcher catcher;
        TForm1 form;
        showAndWait(form);
        connectWith(form, defaultConnection, "abc");
        QCOMPARE(catcher.texts(), QStringList{"'abc' is not a valid integer value."});
        QCOMPARE(callLog(form), QStringList{"SetConnection(" + defaultConnection + ")"});
        QCOMPARE(fakeKorlinkOf(form.driver)->liveObjects(), 1);

        connectWith(form, defaultConnection, "5");
        QCOMPARE(catcher.boxes().size(), 1u);
        const auto fake = fakeKorlinkOf(form.driver);
        QCOMPARE(fake->liveObjects(), 1); // the first object is gone
        QCOMPARE(fake->liveAtSetConnection(), 1); // and was gone before the text came
        // A fresh object: its log starts with both texts.
        QCOMPARE(callLog(form).mid(0, 2),
                 QStringList({"SetConnection(" + defaultConnection + ")", "SetStationAddress(5)"}));
        verifyConnected(form);
    }

    // Creation failing after an attempt that left a driver: the driver it holds
    // is kept. A component without IKorlink leaves no driver at all.
    void laterFailureAndTheEarlierDriver()
    {
        useComponents("recording");
        BoxCatcher catcher;
        TForm1 form;
        showAndWait(form);
        connectWith(form, defaultConnection, "abc");
        QVERIFY(form.driver);
        // Kept only to compare addresses; a counted reference would hold the object alive and
        // change what is tested.
        IKorlink* earlier = form.driver.get();

        useComponents("otherprogid");
        connectWith(form, defaultConnection, "1");
        QCOMPARE(catcher.texts().value(1), QStringLiteral("Invalid class string."));
        // This failure comes before the form lets go of its driver, and the log shows no second
        // SetConnection.
        QCOMPARE(form.driver.get(), earlier);
        QCOMPARE(callLog(form), QStringList{"SetConnection(" + defaultConnection + ")"});

        useComponents("nointerface");
        connectWith(form, defaultConnection, "1");
        QCOMPARE(catcher.texts().value(2), QStringLiteral("Interface not supported."));
        // Here the earlier driver is gone although no new one took its place.
        QVERIFY(!form.driver);
        verifyNotConnected(form);

        // And the operator can still connect.
        useComponents("recording");
        connectWith(form, defaultConnection, "1");
        QCOMPARE(catcher.boxes().size(), 3u);
        verifyConnected(form);
    }

private:
    // A pointer, so that init and cleanup can make and remove the directory around each row; a
    // plain member would last for the whole run.
    std::unique_ptr<WorkingDirectory> dir_;
};

QTEST_MAIN(TestConnectClick)
#include "tst_connectclick.moc"
