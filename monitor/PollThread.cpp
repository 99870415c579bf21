/*
 * Repeats read, decode and show until the running flag clears or an exception ends the loop. Each
 * block read comes before the value calls for it, because GetValue answers from the last block
 * read. The driver lock is taken per call, not per cycle, and is free again while the sink is
 * called.
 */
#include "monitor/PollThread.h"

#include "link/ProcessDataMap.h"
#include "platform/Exceptions.h"
#include "platform/automation/OleError.h"

namespace kalvix {

using namespace automation;

namespace {

class Cycle
{
public:
    // The separator is copied once per cycle, so a locale change shows from the next cycle and one
    // cycle never mixes two separators.
    explicit Cycle(PollContext& context)
        : c_(context), separator_(context.decimalSeparator.get())
    {
    }

    void run()
    {
        if (readBlock(datamap::valueBlock))
            showValues();
        if (readBlock(datamap::flagBlock))
            showFlags();
    }

private:
    // The block itself only tells whether there is one; a by-reference value is
    // not looked through.
    bool readBlock(const datamap::Block& block)
    {
        Variant result;
        std::lock_guard guard(c_.driverLock);
        OleCheck(c_.driver.ReadData(block.area, block.start, block.length, &result));
        return result.isArray();
    }

    Variant value(std::int32_t offset, std::int32_t type)
    {
        Variant result;
        std::lock_guard guard(c_.driverLock);
        OleCheck(c_.driver.GetValue(offset, type, &result));
        return result;
    }

    void showValues()
    {
        for (const auto& reading : datamap::valueReadings)
            c_.sink.showText(reading.control,
                             readingText(value(reading.offset, datamap::typeR4), separator_));

        // Hours and minutes share one single: 12.5 with seconds 7 shows as "12:50:7".
        const Variant hoursMinutes = value(datamap::hoursMinutesOffset, datamap::typeR4);
        const Variant seconds = value(datamap::secondsOffset, datamap::typeR4);
        c_.sink.showText(datamap::timeControl, timeText(hoursMinutes, seconds));

        const Variant dayMonth = value(datamap::dayMonthOffset, datamap::typeR4);
        const Variant year = value(datamap::yearOffset, datamap::typeR4);
        c_.sink.showText(datamap::dateControl, dateText(dayMonth, year));
    }

    void showFlags()
    {
        for (const auto& flag : datamap::flagReadings)
            c_.sink.showLamp(flag.control, lampPicture(value(flag.offset, datamap::typeI4)));
    }

    PollContext& c_;
    const std::string separator_;
};

} // namespace

std::uint32_t pollWait(std::uint32_t t0, std::uint32_t now)
{
    const std::uint32_t elapsed = now - t0; // modulo 2^32, so a wrap does no harm
    // A cycle from tick 4294967196 to tick 200 took 300 ms and leaves 700 to wait; the test keeps
    // the unsigned subtraction from wrapping.
    return elapsed < pollPeriodMs ? pollPeriodMs - elapsed : 0;
}

int pollThread(PollContext& context)
{
    try {
        // The flag is tested only between cycles, so a cycle under way runs to its end.
        while (context.running.load()) {
            const std::uint32_t t0 = context.clock.tickCount();
            Cycle(context).run();
            if (const std::uint32_t wait = pollWait(t0, context.clock.tickCount()); wait > 0)
                context.clock.wait(wait);
        }
        // This handler must stay first: Exception derives from std::exception, and the one below
        // would lose its class name.
        return 0;
    } catch (const Exception& e) {
        context.sink.pollFailed(e.className(), e.message());
    } catch (const std::exception& e) {
        context.sink.pollFailed("Exception", e.what());
    }
    return 1;
}

} // namespace kalvix
