// FormSink: the poll thread's results reach the window's controls on the
// window's thread, in order, and never after the window is gone.
#include "GuiTestSupport.h"
#include "window/FormSink.h"

#include <QThread>
#include <memory>
#include <thread>

using namespace kalvix;
using namespace kalvix::test;

// Sends texts, lamp states and a failure through FormSink into a real window and checks what
// arrives once the window's thread handles its events. Results from the poll thread are queued, so
// a test sends a marker text last and waits for it with QTRY_COMPARE; as order is kept, whatever
// was sent before the marker has been applied by then. The lamp test also depends on the files
// init puts into the working directory and on bulbOn and bulbOff, which are filled while the form
// is built.
class TestFormSink : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        dir_ = std::make_unique<WorkingDirectory>();
        WorkingDirectory::addSampleLamps();
    }
    void cleanup() { dir_.reset(); }

    void textsArriveInOrderOnTheWindowThread()
    {
        TForm1 form;
        FormSink sink(form);
        auto* box = control<QLineEdit>(form, "venkTeplota");
        QStringList seen;
        bool onWindowThread = true;
        // Connected without a context object, so the lambda runs on whichever thread changes the
        // text, and currentThread() tells which one that was.
        QObject::connect(box, &QLineEdit::textChanged, [&](const QString& text) {
            seen << text;
            onWindowThread &= QThread::currentThread() == form.thread();
        });

        std::thread poller([&sink] {
            for (const char* text : {"1", "2", "3", "21.5"})
                sink.showText("venkTeplota", text);
            sink.showText("time", "12:30:05");
        });
        // After the join all five calls have been made, yet this thread has handled no events, so
        // the box must still be unchanged.
        poller.join();
        QVERIFY(seen.isEmpty()); // nothing is done on the poll thread itself
        QTRY_COMPARE(control<QLineEdit>(form, "time")->text(), QStringLiteral("12:30:05"));
        QCOMPARE(seen, QStringList({"1", "2", "3", "21.5"}));
        QVERIFY(onWindowThread);
    }

    // Every box the data map names is reached by its name.
    void everyDisplayBoxIsReached()
    {
        TForm1 form;
        FormSink sink(form);
        const QStringList names{"venkTeplota", "pozTUV", "TUV",  "RVa", "utlum",
                                "posuv",       "sklon",  "time", "date"};
        for (const QString& name : names)
            sink.showText(qPrintable(name), name.toStdString() + "!");
        QTRY_COMPARE(control<QLineEdit>(form, "date")->text(), QStringLiteral("date!"));
        for (const QString& name : names)
            QCOMPARE(control<QLineEdit>(form, qPrintable(name))->text(), name + "!");
    }

    // Showing the text a box already has leaves it alone: the operator's
    // cursor, selection and typing in RVa, time and date survive.
    void sameTextLeavesTheBoxUntouched()
    {
        TForm1 form;
        FormSink sink(form);
        auto* box = control<QLineEdit>(form, "RVa");
        box->setText("37.5");
        // Selects "7." out of "37.5". QLineEdit::setText drops the selection, so finding it intact
        // shows that the box was not written.
        box->setSelection(1, 2);
        int changes = 0;
        QObject::connect(box, &QLineEdit::textChanged, [&changes] { ++changes; });

        sink.showText("RVa", "37.5");
        // RVa is expected not to change and gives nothing to wait for, so the marker goes to
        // another box.
        sink.showText("time", "marker");
        QTRY_COMPARE(control<QLineEdit>(form, "time")->text(), QStringLiteral("marker"));
        QCOMPARE(changes, 0);
        QCOMPARE(box->selectedText(), QStringLiteral("7."));

        // The counter has to move for a new text, or the zero above would prove nothing.
        sink.showText("RVa", "38");
        QTRY_COMPARE(box->text(), QStringLiteral("38"));
        QCOMPARE(changes, 1);
    }

    void lampsShowTheirBulb_data()
    {
        QTest::addColumn<bool>("litLoaded");
        QTest::addColumn<bool>("darkLoaded");

        QTest::newRow("both pictures") << true << true;
        QTest::newRow("no dark picture") << true << false;
        QTest::newRow("no pictures") << false << false;
    }
    void lampsShowTheirBulb()
    {
        QFETCH(bool, litLoaded);
        QFETCH(bool, darkLoaded);

        // The files must be gone before the form is built, because that is when they are loaded.
        if (!litLoaded)
            QFile::remove("lightbulbon.bmp");
        if (!darkLoaded)
            QFile::remove("lightbulboff.bmp");
        // A missing file raises a box during construction, so the catcher has to come first.
        BoxCatcher catcher;
        TForm1 form;
        FormSink sink(form);
        sink.showLamp("T1", Bulb::On);
        sink.showLamp("S1", Bulb::Off);
        sink.showLamp("zavriHU", Bulb::On);
        sink.showText("date", "marker");
        QTRY_COMPARE(control<QLineEdit>(form, "date")->text(), QStringLiteral("marker"));

        // Both sides are brought to one format, since a pixmap may hold its pixels differently
        // from the loaded file. Converting a null image gives a null image, which equals QImage().
        const auto shown = [&form](const char* name) {
            return control<QLabel>(form, name)
                ->pixmap()
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        };
        const auto picture = [](const QImage& image) {
            return image.convertToFormat(QImage::Format_RGB32);
        };
        // An empty or missing picture shows nothing.
        QCOMPARE(shown("T1"), litLoaded ? picture(bulbOn) : QImage());
        QCOMPARE(shown("zavriHU"), litLoaded ? picture(bulbOn) : QImage());
        QCOMPARE(shown("S1"), darkLoaded ? picture(bulbOff) : QImage());
        // A lamp not set keeps its initial picture.
        QCOMPARE(shown("M1"), picture(QImage(":/window/lampunlit.bmp")));
    }

    // A call still queued when the window goes is dropped, not delivered.
    void nothingReachesADestroyedWindow()
    {
        auto form = std::make_unique<TForm1>();
        FormSink sink(*form);
        std::thread poller([&sink] {
            sink.showText("venkTeplota", "late");
            sink.showLamp("T1", Bulb::On);
            sink.pollFailed("EOleException", "late failure");
        });
        // The join makes sure all three calls were made while the window still existed.
        poller.join();
        BoxCatcher catcher;
        form.reset();
        // Runs whatever is still queued. A delivered pollFailed would open a box, and a delivered
        // text or lamp would touch a destroyed control.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QVERIFY(catcher.boxes().empty());
    }

private:
    std::unique_ptr<WorkingDirectory> dir_;
};

QTEST_MAIN(TestFormSink)
#include "tst_formsink.moc"
