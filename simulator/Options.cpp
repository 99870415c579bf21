/*
 * Turns the command line into SimulatorOptions, or throws an OptionError that says what was
 * wanted. parseOptions pulls each option name from an ArgumentReader, then asks the same reader
 * for a required value, an optional one or none, and small helpers check the text and convert it.
 * Text stays a view into the caller's arguments until it is stored as a string. Checks that
 * involve two options wait until the whole line has been read, so options may come in any order.
 */
#include "Options.h"

#include "AreaLayout.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

namespace heatnode {

namespace {

std::string quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

// Succeeds only if the whole text is one number that fits the type: "12x", " 12", "+12", an empty
// text and an overflowing value all give nullopt. from_chars ignores the locale, so the decimal
// sign is a point everywhere.
template <typename Number>
std::optional<Number> parseNumber(std::string_view text)
{
    Number value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

// Both limits are allowed values. A text that is no number and a number out of range end in the
// same message.
int integerIn(std::string_view option, std::string_view text, int lowest, int highest)
{
    const auto value = parseNumber<int>(text);
    if (!value || *value < lowest || *value > highest)
        throw OptionError(std::string(option) + " wants a whole number from " + std::to_string(lowest)
                          + " to " + std::to_string(highest) + ", not " + quoted(text));
    return *value;
}

// Starts at 1 because FaultPlan takes a count of 0 as the fault being switched off.
int count(std::string_view option, std::string_view text)
{
    return integerIn(option, text, 1, std::numeric_limits<int>::max());
}

double factor(std::string_view option, std::string_view text)
{
    const auto value = parseNumber<double>(text);
    // from_chars accepts "inf" and "nan" as doubles, hence the finite test. Zero passes and stands
    // a clock still.
    if (!value || !std::isfinite(*value) || *value < 0)
        throw OptionError(std::string(option) + " wants a number of at least 0, not " + quoted(text));
    return *value;
}

int exceptionCode(std::string_view option, std::string_view text)
{
    return integerIn(option, text, 1, 11);
}

// "FIRST-LAST[:CODE]" or a single register "N[:CODE]".
ExceptionRange exceptionRange(std::string_view text)
{
    constexpr std::string_view option = "--exception-range";
    ExceptionRange range;
    std::string_view registers = text;
    // The code is cut off first, so the dash is looked for among the registers alone. "100-109:3"
    // gives 100 to 109 with code 3, while "40" gives 40 to 40 and keeps the default code.
    if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        registers = text.substr(0, colon);
        range.code = exceptionCode(option, text.substr(colon + 1));
    }
    const auto dash = registers.find('-');
    // Without a dash the position is npos, and substr then takes the whole text.
    range.first = integerIn(option, registers.substr(0, dash), 0, 65535);
    range.last = dash == std::string_view::npos ? range.first
                                                : integerIn(option, registers.substr(dash + 1), 0, 65535);
    if (range.last < range.first)
        throw OptionError("--exception-range ends before it starts: " + quoted(text));
    return range;
}

// "N[:CODE]"
void failAfter(std::string_view text, FaultOptions& faults)
{
    constexpr std::string_view option = "--fail-after";
    const auto colon = text.find(':');
    // "10:6" sets failAfter 10 and failCode 6; with no colon substr returns the whole text and
    // failCode is left alone.
    faults.failAfter = count(option, text.substr(0, colon));
    if (colon != std::string_view::npos)
        faults.failCode = exceptionCode(option, text.substr(colon + 1));
}

// "HOST:PORT", "HOST", ":PORT" or "[IPv6]:PORT".
void tcpAddress(std::string_view text, SimulatorOptions& options)
{
    std::string_view host = text;
    std::string_view port;
    // The last colon starts the port unless a bracket closes after it, in which case it belongs to
    // the address: "[::1]" is all host, "[::1]:1502" splits before 1502. An IPv6 address without
    // brackets would lose its last group to the port.
    if (const auto colon = text.rfind(':');
        colon != std::string_view::npos && text.find(']', colon) == std::string_view::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // An empty part keeps the default, so ":1600" changes only the port.
    if (!host.empty())
        options.tcpHost = std::string(host);
    if (!port.empty())
        options.tcpPort = integerIn("--tcp", port, 0, 65535);
}

// "PORT/BAUD/DATA/STOP[/PARITY]", fields taken from the right so that PORT may be a path.
SerialSettings serialSettings(std::string_view text)
{
    std::string_view rest = text;
    SerialSettings serial;
    // Each call removes one field from the end of rest, so the order of the calls below is the
    // field order read backwards. "/dev/ttyUSB0/38400/8/2/N" yields N, 2, 8 and 38400 and leaves
    // the path "/dev/ttyUSB0".
    const auto takeLast = [&rest]() {
        const auto slash = rest.rfind('/');
        if (slash == std::string_view::npos)
            throw OptionError("--serial wants PORT/BAUD/DATA/STOP[/PARITY], not \"" + std::string(rest) + "\"");
        const auto field = rest.substr(slash + 1);
        rest = rest.substr(0, slash);
        return field;
    };
    auto last = takeLast();
    // Parity may be left out: only a single letter of this set is taken as parity, so a digit
    // stays in last and is read as the stop bits.
    if (last.size() == 1 && std::string_view("NEOneo").find(last[0]) != std::string_view::npos) {
        // ASCII letters differ between cases in bit 0x20 alone: 'e' 0x65 becomes 'E' 0x45, and
        // upper case stays as it is.
        serial.parity = static_cast<char>(last[0] & ~0x20); // upper case
        last = takeLast();
    }
    serial.stopBits = integerIn("--serial stop bits", last, 1, 2);
    serial.dataBits = integerIn("--serial data bits", takeLast(), 5, 8);
    serial.baud = integerIn("--serial baud rate", takeLast(), 1, 4000000);
    // "/9600/8/1" gets this far, with every number in place but nothing before the first slash.
    if (rest.empty())
        throw OptionError("--serial names no port: " + quoted(text));
    serial.port = std::string(rest);
    return serial;
}

// "YYYY-MM-DDTHH:MM[:SS]" (a space may stand for the T).
CalendarTime calendarTime(std::string_view text)
{
    constexpr std::string_view option = "--clock-start";
    const auto bad = [&text]() {
        return OptionError("--clock-start wants YYYY-MM-DDTHH:MM[:SS], not " + quoted(text));
    };
    // Must come before the checks below, which index fixed positions: 16 characters reach the
    // minutes, 19 the seconds.
    if (text.size() != 16 && text.size() != 19)
        throw bad();
    if (text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != ' ') || text[13] != ':'
        || (text.size() == 19 && text[16] != ':'))
        throw bad();
    CalendarTime calendar;
    calendar.year = integerIn(option, text.substr(0, 4), 1970, 9999);
    calendar.month = integerIn(option, text.substr(5, 2), 1, 12);
    // The day is held to 31 whatever the month. 30 February 2023 passes, and fromLocalCalendar
    // would make it 2 March.
    calendar.day = integerIn(option, text.substr(8, 2), 1, 31);
    calendar.hour = integerIn(option, text.substr(11, 2), 0, 23);
    calendar.minute = integerIn(option, text.substr(14, 2), 0, 59);
    if (text.size() == 19)
        calendar.second = integerIn(option, text.substr(17, 2), 0, 59);
    return calendar;
}

kalvix::registermap::WordOrder wordOrder(std::string_view text)
{
    if (text == "high")
        return kalvix::registermap::WordOrder::HighFirst;
    if (text == "low")
        return kalvix::registermap::WordOrder::LowFirst;
    throw OptionError("--word-order wants high or low, not " + quoted(text));
}

void checkAreas(const SimulatorOptions& options)
{
    const int apart = options.flagBase > options.valueBase ? options.flagBase - options.valueBase
                                                           : options.valueBase - options.flagBase;
    // Each area fills areaRegisters registers from its base, so with one base at 1000 the other
    // may be 1100 but not 1099, where the areas would share a register.
    if (apart < areaRegisters)
        throw OptionError("--flag-base and --value-base must lie at least " + std::to_string(areaRegisters)
                          + " registers apart");
}

// Walks the arguments once, front to back. It keeps a reference to the vector and hands out views
// of its text, so both must outlive the reader. Call option() only while atEnd() is false, then at
// most one of the value methods, since each may consume an argument.
class ArgumentReader
{
public:
    explicit ArgumentReader(const std::vector<std::string_view>& arguments) : arguments_(arguments) {}

    bool atEnd() const { return next_ >= arguments_.size(); }

    // The next option's name; "--name=value" keeps its value for value().
    std::string_view option()
    {
        std::string_view argument = arguments_[next_++];
        inlineValue_.reset();
        // Splits at the first equals sign and only for names with two dashes: "--log=a=b" has the
        // value "a=b", while "-h=x" stays whole and ends as an unknown option.
        if (const auto equals = argument.find('='); argument.starts_with("--") && equals != std::string_view::npos) {
            inlineValue_ = argument.substr(equals + 1);
            argument = argument.substr(0, equals);
        }
        current_ = argument;
        return argument;
    }

    std::string_view value()
    {
        // Taking the inline value also clears it. "--name=" yields an empty text, which is
        // different from no value.
        if (inlineValue_)
            return *std::exchange(inlineValue_, std::nullopt);
        if (atEnd())
            throw OptionError(std::string(current_) + " wants a value");
        // Taken even if it begins with a dash, so that "--hot-water -5" works.
        return arguments_[next_++];
    }

    // An option whose value may be left out: the next argument counts only when it
    // is not itself an option.
    std::optional<std::string_view> optionalValue()
    {
        if (inlineValue_)
            return std::exchange(inlineValue_, std::nullopt);
        // In "--tcp --speed 2" the address is left out and --speed stays for the next round. A
        // value that itself begins with a dash has to be joined on with an equals sign.
        if (atEnd() || arguments_[next_].starts_with("-"))
            return std::nullopt;
        return arguments_[next_++];
    }

    void noValue() const
    {
        // Refuses "--help=yes", whose value would otherwise be dropped silently.
        if (inlineValue_)
            throw OptionError(std::string(current_) + " takes no value");
    }

private:
    const std::vector<std::string_view>& arguments_;
    std::size_t next_ = 0;
    std::string_view current_;
    std::optional<std::string_view> inlineValue_;
};

} // namespace

SimulatorOptions parseOptions(const std::vector<std::string_view>& arguments)
{
    SimulatorOptions options;
    FaultOptions& faults = options.faults;
    bool transportGiven = false;
    // A separate flag is needed because options.transport already holds a default, which looks the
    // same as an explicit choice. Naming the same line twice is refused too.
    const auto transport = [&](Transport chosen) {
        if (transportGiven)
            throw OptionError("give only one of --tcp, --pty and --serial");
        transportGiven = true;
        options.transport = chosen;
    };

    ArgumentReader reader(arguments);
    while (!reader.atEnd()) {
        const std::string_view option = reader.option();
        if (option == "--help" || option == "-h") {
            // Parsing goes on after this, so a mistake later on the line still throws instead of
            // showing the help.
            reader.noValue();
            options.help = true;
        } else if (option == "--tcp") {
            transport(Transport::Tcp);
            if (const auto address = reader.optionalValue())
                tcpAddress(*address, options);
        } else if (option == "--pty") {
            transport(Transport::Pty);
            if (const auto link = reader.optionalValue())
                options.ptyLink = std::string(*link);
        } else if (option == "--serial") {
            transport(Transport::Serial);
            options.serial = serialSettings(reader.value());
        } else if (option == "--station") {
            // 1 to 247 are the addresses Modbus gives to single stations; 0 is broadcast.
            options.station = integerIn(option, reader.value(), 1, 247);
        } else if (option == "--speed") {
            options.speed = factor(option, reader.value());
        } else if (option == "--clock-speed") {
            options.clockSpeed = factor(option, reader.value());
        } else if (option == "--clock-start") {
            options.clockStart = calendarTime(reader.value());
        } else if (option == "--log") {
            options.logFile = std::string(reader.value());
            // Reached by "--log=" or an empty argument.
            if (options.logFile.empty())
                throw OptionError("--log wants a file name");
        } else if (option == "--flag-base") {
            // maxAreaBase is 65436, so the last register of an area is at most 65436 + 99 = 65535,
            // the highest Modbus can address.
            options.flagBase = integerIn(option, reader.value(), 0, maxAreaBase);
        } else if (option == "--value-base") {
            options.valueBase = integerIn(option, reader.value(), 0, maxAreaBase);
        } else if (option == "--word-order") {
            options.wordOrder = wordOrder(reader.value());
        } else if (option == "--seed") {
            const auto text = reader.value();
            // Unsigned, so a minus sign is refused and the full 64-bit range is open.
            const auto seed = parseNumber<std::uint64_t>(text);
            if (!seed)
                throw OptionError("--seed wants a whole number of at least 0, not " + quoted(text));
            options.seed = *seed;
        } else if (option == "--hot-water") {
            const auto text = reader.value();
            const auto value = parseNumber<float>(text);
            // Negative temperatures are accepted; only infinities and NaN are turned away besides
            // text that is no number.
            if (!value || !std::isfinite(*value))
                throw OptionError("--hot-water wants a temperature, not " + quoted(text));
            options.requiredHotWater = *value;
        } else if (option == "--delay-ms") {
            faults.delayMs = integerIn(option, reader.value(), 0, 600000);
        } else if (option == "--drop-every") {
            faults.dropEvery = count(option, reader.value());
        } else if (option == "--exception-range") {
            // The order given matters, because FaultPlan uses the first range that a request
            // touches: after 10-20:2, a later 15:3 has no effect on register 15.
            faults.exceptionRanges.push_back(exceptionRange(reader.value()));
        } else if (option == "--close-after") {
            faults.closeAfter = count(option, reader.value());
        } else if (option == "--exit-after") {
            faults.exitAfter = count(option, reader.value());
        } else if (option == "--silent-after") {
            faults.silentAfter = count(option, reader.value());
        } else if (option == "--fail-after") {
            failAfter(reader.value(), faults);
        } else if (option == "--error-lamp") {
            reader.noValue();
            faults.errorLamp = true;
        } else {
            // Also catches a stray word that no option took as its value.
            throw OptionError("unknown option " + quoted(option));
        }
    }
    // Only here are both bases final. A single base given is checked against the other's default,
    // so "--value-base 50" alone fails with the flag area at 0.
    checkAreas(options);
    return options;
}

std::string usageText()
{
    // A raw string, printed with its line breaks and spacing as they stand. The defaults and
    // limits in it are typed by hand, so a change to them in the code must be repeated here.
    return R"(usage: heatnode-sim [--tcp [HOST:PORT] | --pty [LINK] | --serial PORT/BAUD/DATA/STOP[/PARITY]]
                    [--station N] [--speed X] [--log FILE] [options]

A simulated heating node: a Modbus station with a small heating model behind
its holding registers. The first line it prints says where it listens.

Line (one of):
  --tcp [HOST:PORT]      Modbus TCP server (default, 127.0.0.1:1502; port 0 picks a free one)
  --pty [LINK]           Modbus RTU on a new pseudo-terminal; LINK becomes a symlink to it
  --serial PORT/BAUD/DATA/STOP[/PARITY]
                         Modbus RTU on a serial device, e.g. /dev/ttyUSB0/38400/8/2/N

Station and model:
  --station N            station address, 1..247 (default 1)
  --speed X              model clock runs X times real time (default 1, 0 freezes it)
  --clock-speed X        reported clock runs X times real time (default 1, 0 stops it)
  --clock-start YYYY-MM-DDTHH:MM[:SS]
                         reported clock starts there (local time; default now)
  --hot-water X          required hot-water temperature (default 55)
  --seed N               seed of the outdoor temperature's noise (default 1)
  --log FILE             one JSON line per request received

Register map:
  --flag-base N          first register of the flag area (default 0)
  --value-base N         first register of the value area (default 1000)
  --word-order high|low  which half of a 32-bit value comes first (default high)

Faults:
  --delay-ms N           answer every request N ms late
  --drop-every N         ignore every Nth request (neither carried out nor answered)
  --exception-range FIRST-LAST[:CODE]
                         answer requests touching registers FIRST..LAST with
                         exception CODE (default 2); may be given more than once
  --close-after N        TCP: close each connection after N requests;
                         pty/serial: close the line and exit after N requests
  --exit-after N         exit after N requests
  --silent-after N       answer nothing after N requests
  --fail-after N[:CODE]  after N requests answer every request with exception CODE (default 4)
  --error-lamp           keep the error flag lit
  --help                 this text
)";
}

} // namespace heatnode
