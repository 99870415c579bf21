// A long run of the real poll cycle into the real window, with the clock
// injected: 100000 cycles of changing texts and lamps leave the window holding
// one text per box and one of the two lamp pictures per lamp. Under the asan
// preset a leak anywhere on the way fails the run.
#include "GuiTestSupport.h"
#include "link/ProcessDataMap.h"
#include "monitor/PollThread.h"
#include "window/FormSink.h"
#include "tests/unit/ChangingKorlink.h"

#include <QLabel>
#include <QSet>

#include <thread>

using namespace kalvix;
using namespace kalvix::automation;
using namespace kalvix::test;
using kalvix::test::ChangingKorlink;

namespace {

constexpr int cycles = 100000;

// Time passes only by waiting; every fifty cycles the poll thread waits for
// the window's thread to catch up, as a second's pause would let it.
class InstantClock final : public PollClock
{
public:
    InstantClock(std::atomic<bool>& running, QObject& window) : running_(running), window_(window) {}
    std::atomic<int> done{0};
    std::uint32_t tickCount() override { return now_; }
    void wait(std::uint32_t ms) override
    {
        now_ += ms;
        if (++done == cycles)
            running_ = false;
        // Not after the last cycle: the window's thread may have stopped looking.
        if (done % 50 == 0 && running_)
            QMetaObject::invokeMethod(&window_, [] {}, Qt::BlockingQueuedConnection);
    }
    void wake() override {}

private:
    std::atomic<bool>& running_;
    QObject& window_;
    std::uint32_t now_ = 0;
};

} // namespace

class TestSoakWindow : public QObject
{
    Q_OBJECT

private slots:
    void manyCyclesIntoTheWindow()
    {
        WorkingDirectory dir;
        WorkingDirectory::addSampleLamps();
        TForm1 form;
        showAndWait(form);

        std::atomic<bool> running{true};
        auto driver = ComPtr<ChangingKorlink>::attach(new ChangingKorlink);
        std::mutex lock;
        FormSink sink(form);
        InstantClock clock(running, form);
        PollContext context{running, *driver, lock, sink, clock, form.decimalSeparator};
        int result = -1;
        std::thread poller([&] { result = pollThread(context); });

        QSet<qint64> pictures;
        while (clock.done < cycles) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            for (const auto& flag : datamap::flagReadings)
                pictures.insert(control<QLabel>(form, flag.control)->pixmap().cacheKey());
        }
        poller.join();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1000);
        QCOMPARE(result, 0);

        // The last cycle is what the window shows.
        QCOMPARE(control<QLineEdit>(form, "venkTeplota")->text(),
                 QString::fromStdString(readingText(Variant::fromR4(ChangingKorlink::valueIn(cycles, 0)), ".")));
        // The layout's unlit bulb until the first cycle, then the lit and the dark one.
        pictures.remove(QPixmap().cacheKey());
        QVERIFY2(pictures.size() <= 3, "lamps took more pictures than the three there are");
    }
};

QTEST_MAIN(TestSoakWindow)
#include "tst_soakwindow.moc"
