// A long run of the poll cycle with the clock injected: what it hands to the
// window stays the same size however long it runs. Meant for the asan preset,
// where a leak fails the run.
#include "monitor/PollThread.h"
#include "ChangingKorlink.h"

#include <QTest>

#include <map>

using namespace kalvix;
using namespace kalvix::automation;
using kalvix::test::ChangingKorlink;

namespace {

constexpr int cycles = 100000;

class InstantClock final : public PollClock
{
public:
    std::uint32_t now = 0xFFFF0000u; // wraps during the run
    std::function<void()> onWait;
    std::uint32_t tickCount() override { return now; }
    void wait(std::uint32_t ms) override
    {
        now += ms;
        onWait();
    }
    void wake() override {}
};

// Keeps only the latest text or lamp per control, as the window does.
class LatestSink final : public ReadingSink
{
public:
    std::map<std::string, std::string> texts;
    std::map<std::string, Bulb> lamps;
    std::size_t longestText = 0;
    void showText(const char* control, std::string text) override
    {
        longestText = std::max(longestText, text.size());
        texts[control] = std::move(text);
    }
    void showLamp(const char* control, Bulb bulb) override { lamps[control] = bulb; }
    void pollFailed(std::string, std::string message) override { QFAIL(message.c_str()); }
};

} // namespace

class TestSoak : public QObject
{
    Q_OBJECT

private slots:
    void manyCyclesStayFlat()
    {
        std::atomic<bool> running{true};
        auto driver = ComPtr<ChangingKorlink>::attach(new ChangingKorlink(7));
        std::mutex lock;
        LatestSink sink;
        InstantClock clock;
        DecimalSeparator separator;
        separator.set(",");
        int done = 0;
        clock.onWait = [&] {
            if (++done == cycles)
                running = false;
        };
        PollContext context{running, *driver, lock, sink, clock, separator};
        QCOMPARE(pollThread(context), 0);

        QCOMPARE(done, cycles);
        QCOMPARE(sink.texts.size(), std::size_t{9});
        QCOMPARE(sink.lamps.size(), std::size_t{9});
        QVERIFY(sink.longestText <= 12);
        const std::uint64_t withValues = cycles - cycles / 7;
        QCOMPARE(driver->calls, 2ull * cycles + 11ull * withValues + 9ull * cycles);
    }
};

QTEST_APPLESS_MAIN(TestSoak)
#include "tst_soak.moc"
