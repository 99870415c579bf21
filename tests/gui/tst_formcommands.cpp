// The command handlers of the window: each "Nastav" and each radio button
// writes what it should, from the fake driver's call log.
#include "GuiTestSupport.h"

#include <QRadioButton>
#include <memory>

using namespace kalvix;
using namespace kalvix::test;

// Drives the real window against a recording driver: a test connects, clicks or presses keys, then
// compares the logged WriteData calls, the boxes raised and the state left in the controls. init
// and cleanup surround each test and each data row, so a row gets its own directory and its own
// form. connected() has to come before any click, because it creates the form, and the command
// buttons are disabled until the window is connected. Set-point rows go through an edit and its
// button, mode rows through the radio buttons.
class TestFormCommands : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The directory has to exist before the lamps are written into it. Without the two files
        // the form raises a box while it is built, and the catcher in setpoints would report it.
        dir_ = std::make_unique<WorkingDirectory>();
        WorkingDirectory::addSampleLamps();
        useComponents("recording");
    }
    void cleanup()
    {
        // Undoes init in reverse: the form goes while its directory and components are still in
        // place. After a test that ended before connected(), form_ is null and the reset does
        // nothing.
        form_.reset();
        dir_.reset();
        useComponents("");
    }

    void setpoints_data()
    {
        QTest::addColumn<QByteArray>("button");
        QTest::addColumn<QByteArray>("edit");
        QTest::addColumn<QString>("text"); // empty: the preset text
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<QStringList>("boxes");

        // The preset is the edit's initial text, "20,0". With a comma as separator it parses to
        // 20, which the log prints without decimals.
        QTest::newRow("shift preset, comma")
            << QByteArray("posuvSet") << QByteArray("posuvNew") << ""
            << "," << QStringList{"WriteData(1,68,R4:20)"} << QStringList();
        QTest::newRow("slope preset, comma")
            << QByteArray("sklonSet") << QByteArray("sklonNew") << ""
            << "," << QStringList{"WriteData(1,72,R4:1)"} << QStringList();
        QTest::newRow("attenuation preset, comma")
            << QByteArray("utlumSet") << QByteArray("utlumNew") << ""
            << "," << QStringList{"WriteData(1,64,R4:0)"} << QStringList();
        // Spaces around the number are accepted, and the exponent is applied: -2.5 times 10 gives
        // -25.
        QTest::newRow("typed value with spaces and exponent")
            << QByteArray("posuvSet") << QByteArray("posuvNew") << " -2,5E1 "
            << "," << QStringList{"WriteData(1,68,R4:-25)"} << QStringList();
        // The comma in "20,0" is no separator here, so the conversion fails before the driver is
        // called: one box, no write.
        QTest::newRow("full stop separator refuses the preset")
            << QByteArray("posuvSet") << QByteArray("posuvNew") << ""
            << "." << QStringList() << QStringList{"'20,0' is not a valid floating point value."};
        QTest::newRow("full stop separator takes 21.5")
            << QByteArray("utlumSet") << QByteArray("utlumNew") << "21.5"
            << "." << QStringList{"WriteData(1,64,R4:21.5)"} << QStringList();
        // 1E39 parses as a double but exceeds the largest single, about 3.4E38. It therefore fails
        // at the narrowing, with another message than text that is no number.
        QTest::newRow("beyond single range")
            << QByteArray("sklonSet") << QByteArray("sklonNew") << "1E39"
            << "," << QStringList() << QStringList{"Invalid variant type conversion."};
    }
    void setpoints()
    {
        QFETCH(QByteArray, button);
        QFETCH(QByteArray, edit);
        QFETCH(QString, text);
        QFETCH(QString, separator);
        QFETCH(QStringList, writes);
        QFETCH(QStringList, boxes);

        // In place before the window opens, so a box raised while opening or connecting would also
        // break the comparison below.
        BoxCatcher catcher;
        connected();
        // Must follow connected(): that builds a new form, which takes its separator from the
        // locale.
        form_->decimalSeparator.set(separator.toStdString());
        auto* box = control<QLineEdit>(*form_, edit.constData());
        const QString before = text.isEmpty() ? box->text() : text;
        box->setText(before);

        QTest::mouseClick(control<QPushButton>(*form_, button.constData()), Qt::LeftButton);
        QCOMPARE(callLog(*form_, "WriteData"), writes);
        QCOMPARE(catcher.texts(), boxes);
        QCOMPARE(box->text(), before); // the edit keeps its text
    }

    void pressingTwiceWritesTwice()
    {
        connected();
        // The preset is written with a comma; under a full stop locale both presses would be
        // refused.
        form_->decimalSeparator.set(",");
        auto* button = control<QPushButton>(*form_, "posuvSet");
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::mouseClick(button, Qt::LeftButton);
        // A button press writes even when the value is unchanged, unlike a click on a radio button
        // that is already checked.
        QCOMPARE(callLog(*form_, "WriteData"),
                 QStringList({"WriteData(1,68,R4:20)", "WriteData(1,68,R4:20)"}));
    }

    void modeSwitches_data()
    {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<QStringList>("checked");

        // The log prints the array's bounds and then its two elements, so [0..1:1,0] has the first
        // set and the second clear.
        QTest::newRow("attenuation on")
            << QStringList{"utlumOn"} << QStringList{"WriteData(0,84,UI4[0..1:1,0])"}
            << QStringList{"utlumOn"};
        // Two clicks give two writes: utlumOn losing its check adds none of its own.
        QTest::newRow("on then off")
            << QStringList{"utlumOn", "utlumOff"}
            << QStringList{"WriteData(0,84,UI4[0..1:1,0])", "WriteData(0,84,UI4[0..1:0,1])"}
            << QStringList{"utlumOff"};
        QTest::newRow("checked one clicked again writes nothing")
            << QStringList{"utlumOff", "utlumOff", "utlumOff"}
            << QStringList{"WriteData(0,84,UI4[0..1:0,1])"} << QStringList{"utlumOff"};
        // For the pump the first element stands for automatic and the second for manual on; manual
        // off clears both.
        QTest::newRow("pump automatic, manual off, manual on")
            << QStringList{"cerpAut", "cerpManOff", "cerpManOn"}
            << QStringList{"WriteData(0,76,UI4[0..1:1,0])", "WriteData(0,76,UI4[0..1:0,0])",
                           "WriteData(0,76,UI4[0..1:0,1])"}
            << QStringList{"cerpManOn"};
        // Four clicks, two writes: the second click on cerpAut and on utlumOn finds the button
        // still checked, whatever happened in the other group.
        QTest::newRow("groups are independent")
            << QStringList{"utlumOn", "cerpAut", "cerpAut", "utlumOn"}
            << QStringList{"WriteData(0,84,UI4[0..1:1,0])", "WriteData(0,76,UI4[0..1:1,0])"}
            << QStringList{"utlumOn", "cerpAut"};
        QTest::newRow("sending again goes through another button")
            << QStringList{"cerpManOn", "cerpAut", "cerpManOn"}
            << QStringList{"WriteData(0,76,UI4[0..1:0,1])", "WriteData(0,76,UI4[0..1:1,0])",
                           "WriteData(0,76,UI4[0..1:0,1])"}
            << QStringList{"cerpManOn"};
    }
    void modeSwitches()
    {
        QFETCH(QStringList, clicks);
        QFETCH(QStringList, writes);
        QFETCH(QStringList, checked);

        connected();
        for (const QString& name : clicks)
            QTest::mouseClick(control<QRadioButton>(*form_, qPrintable(name)), Qt::LeftButton);
        QCOMPARE(callLog(*form_, "WriteData"), writes);
        QStringList nowChecked;
        for (QRadioButton* radio : form_->findChildren<QRadioButton*>())
            if (radio->isChecked())
                nowChecked << radio->objectName();
        // findChildren follows the widget tree and the rows follow the clicks, so both lists are
        // sorted before comparing.
        nowChecked.sort();
        checked.sort();
        QCOMPARE(nowChecked, checked);
    }

    // Space checks the focused button; an arrow key moves the check within
    // its group. Each is the operator's choice and writes.
    void modeSwitchByKeyboard()
    {
        connected();
        auto* on = control<QRadioButton>(*form_, "utlumOn");
        on->setFocus();
        QTest::keyClick(on, Qt::Key_Space);
        QTest::keyClick(on, Qt::Key_Down);
        // utlumOff lies directly below utlumOn in the same group box, so Down moves the check
        // there.
        QVERIFY(control<QRadioButton>(*form_, "utlumOff")->isChecked());
        QCOMPARE(callLog(*form_, "WriteData"),
                 QStringList({"WriteData(0,84,UI4[0..1:1,0])", "WriteData(0,84,UI4[0..1:0,1])"}));
    }

    // A failed write: the box, the button stays checked, and clicking it again
    // sends nothing.
    void failedSwitchStaysChecked()
    {
        BoxCatcher catcher;
        // This script lets the connection succeed and makes WriteData fail. The box shows the same
        // message with a full stop added.
        connected("fail.WriteData=Station does not answer");
        auto* manOff = control<QRadioButton>(*form_, "cerpManOff");
        QTest::mouseClick(manOff, Qt::LeftButton);
        QCOMPARE(catcher.texts(), QStringList{"Station does not answer."});
        QVERIFY(manOff->isChecked());
        QTest::mouseClick(manOff, Qt::LeftButton);
        // The failed call is in the log too, so a single entry proves that the second click sent
        // nothing.
        QCOMPARE(callLog(*form_, "WriteData"), QStringList{"WriteData(0,76,UI4[0..1:0,0])"});
        QCOMPARE(catcher.boxes().size(), 1u);
        // The window carries on.
        QVERIFY(form_->isVisible());
        QVERIFY(control(*form_, "posuvSet")->isEnabled());
    }

private:
    void connected(const QString& script = "serialPort:COM1/38400/8/2")
    {
        form_ = std::make_unique<TForm1>();
        showAndWait(*form_);
        connectWith(*form_, script, "1");
        QVERIFY(form_->running);
    }

    // Declared before form_, so if cleanup did not run the form is still destroyed first.
    std::unique_ptr<WorkingDirectory> dir_;
    std::unique_ptr<TForm1> form_;
};

QTEST_MAIN(TestFormCommands)
#include "tst_formcommands.moc"
