// The end of a run: closing before and while connected, the ordered end of
// the poll thread, and an error in the poll cycle ending the run.
#include "GuiTestSupport.h"

#include <QTimer>
#include <algorithm>
#include <memory>

using namespace kalvix;
using namespace kalvix::test;

namespace {

const QString fullCycleEnd = QStringLiteral("GetValue(32,3)");

} // namespace

class TestFormClose : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        dir_ = std::make_unique<WorkingDirectory>();
        WorkingDirectory::addSampleLamps();
        useComponents("recording");
    }
    void cleanup()
    {
        dir_.reset();
        useComponents("");
    }

    // Closed before any connect: the run ends at once with exit code 0; no
    // thread was started and no driver made.
    void closeBeforeConnecting()
    {
        auto form = std::make_unique<TForm1>();
        showAndWait(*form);
        QTimer::singleShot(0, form.get(), [&form] { form->close(); });
        QCOMPARE(runEventLoop(), 0);
        QVERIFY(!form->isVisible());
        QVERIFY(!form->running);
        QVERIFY(!form->driver);
        form->stopPolling(); // nothing to wait for
    }

    // Closed while connected: `running` goes false, the cycle in progress is
    // the last, and nothing calls the driver once the window is gone.
    void closeWhileConnected()
    {
        auto form = std::make_unique<TForm1>();
        showAndWait(*form);
        connectWith(*form, "serialPort:COM1/38400/8/2", "1");
        QTRY_VERIFY(callLog(*form).contains(fullCycleEnd));
        const automation::ComPtr<IFakeKorlink> fake = fakeKorlinkOf(form->driver);

        QTimer::singleShot(0, form.get(), [&form] { form->close(); });
        QCOMPARE(runEventLoop(), 0);
        QVERIFY(!form->running);
        const qsizetype cyclesAtClose = callLog(*form).count("ReadData(1,0,44)");

        form.reset(); // waits for the poll thread
        const std::vector<std::string> log = fake->callLog();
        QCOMPARE(QString::fromStdString(log.back()), fullCycleEnd);
        const auto cycles = std::count(log.begin(), log.end(), std::string("ReadData(1,0,44)"));
        QVERIFY(cycles == cyclesAtClose || cycles == cyclesAtClose + 1);
        // The window released its driver: only this test's reference is left.
        QCOMPARE(fake->liveObjects(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(fake->callLog().size(), log.size());
    }

    // Destroying a connected window without closing it first still waits for
    // the thread before the members it uses go.
    void destroyWhileConnected()
    {
        auto form = std::make_unique<TForm1>();
        connectWith(*form, "serialPort:COM1/38400/8/2", "1");
        const automation::ComPtr<IFakeKorlink> fake = fakeKorlinkOf(form->driver);
        form.reset();
        QCOMPARE(fake->liveObjects(), 1);
        // Either the thread found `running` false before its first cycle, or
        // it finished the cycle it was in.
        const QString last = QString::fromStdString(fake->callLog().back());
        QVERIFY2(last == fullCycleEnd || last == "SetStationAddress(1)", qPrintable(last));
    }

    // An error in the poll cycle: "Application Error" names its kind and
    // message, the window closes and the run ends with exit code 1.
    void pollFailureEndsTheRun()
    {
        BoxCatcher catcher;
        auto form = std::make_unique<TForm1>();
        showAndWait(*form);
        connectWith(*form, "fail.GetValue.8=Value 8 cannot be read", "1");
        QVERIFY(form->running);
        const automation::ComPtr<IFakeKorlink> fake = fakeKorlinkOf(form->driver);

        QCOMPARE(runEventLoop(), 1);
        QCOMPARE(catcher.boxes().size(), 1u);
        const auto& box = catcher.boxes().front();
        QCOMPARE(box.title, QStringLiteral("Application Error"));
        QCOMPARE(
            box.text,
            QStringLiteral("Exception EOleException in module kalvix.\nValue 8 cannot be read."));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.modality, Qt::ApplicationModal);
        QVERIFY(!form->isVisible());
        QVERIFY(!form->running);

        // The cycle stopped at the failing call; the readings before it are shown.
        QCOMPARE(QString::fromStdString(fake->callLog().back()), QStringLiteral("GetValue(8,4)"));
        QCOMPARE(control<QLineEdit>(*form, "venkTeplota")->text(), QStringLiteral("12.5"));
        QCOMPARE(control<QLineEdit>(*form, "TUV")->text(), QString());
        form.reset();
        QCOMPARE(fake->liveObjects(), 1);
    }

private:
    std::unique_ptr<WorkingDirectory> dir_;
};

QTEST_MAIN(TestFormClose)
#include "tst_formclose.moc"
