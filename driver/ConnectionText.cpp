/*
 * Splits the connection text at its first semicolon: the part before it goes to the serial or the
 * TCP parser by its prefix, the rest is applied option by option to the same settings. The helpers
 * cut views out of the caller's text and copy what the settings keep. Every complaint goes through
 * one throwing function, so parsing stops at the first problem and no half-filled settings are
 * returned.
 */
#include "driver/ConnectionText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

namespace kalvix::korlink {

namespace {

// Both prefixes must stay in lower case, because the comparison lowers only the operator's text.
constexpr std::string_view serialPrefix = "serialport:";
constexpr std::string_view tcpPrefix = "tcp:";
// Used for the error message only. The accepted names are compared in applyOption, so a new option
// has to be added in both places.
constexpr std::string_view knownOptions = "timeout, retries, words, flagbase, valuebase";

// The speeds libmodbus 3.1.6 maps to a line setting; any other (2000000 among
// them) it quietly replaces by 9600.
constexpr std::array<int, 23> supportedBauds{
    110,    300,    600,     1200,    2400,    4800,    9600,    19200,
    38400,  57600,  115200,  230400,  460800,  500000,  576000,  921600,
    1000000, 1152000, 1500000, 2500000, 3000000, 3500000, 4000000};

// Being noreturn, it lets callers use a value right after the check that would have failed.
[[noreturn]] void fail(std::string message) { throw ConnectionTextError(message); }

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// Strips spaces and tabs only. The result points into the argument and must not outlive it; a text
// of blanks gives an empty view.
std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Works on ASCII letters alone, whatever the locale; other bytes, such as those of UTF-8 names,
// pass unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    // The size is tested first because std::equal reads as many characters of the text as the
    // prefix has.
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char p, char t) { return p == lower(t); });
}

std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

// Plain decimal digits only: no sign, no blanks, no prefix.
std::optional<int> decimal(std::string_view text)
{
    // from_chars would accept a minus sign, so the digits are checked before it runs.
    if (text.empty() || !std::all_of(text.begin(), text.end(),
                                     [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Catches digits too large for an int, such as 3000000000.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Both bounds are allowed values. A text that is no number and one out of range get the same
// message, opened by `what`.
int numberIn(std::string_view text, int lowest, int highest, const std::string& what)
{
    const auto value = decimal(text);
    if (!value || *value < lowest || *value > highest)
        fail(what + " " + quoted(text) + " is not a number from " + std::to_string(lowest) +
             " to " + std::to_string(highest));
    return *value;
}

// Takes the field after the last '/' off `rest`; nothing when there is no '/'.
std::optional<std::string_view> popField(std::string_view& rest)
{
    // On "/dev/ttyUSB0/38400/8/2" repeated calls give "2", "8" and "38400" and leave
    // "/dev/ttyUSB0". Without a slash `rest` is left as it was.
    const auto slash = rest.rfind('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const std::string_view field = rest.substr(slash + 1);
    rest = rest.substr(0, slash);
    return field;
}

SerialLine parseSerial(std::string_view text, std::string_view body)
{
    static const std::string form =
        "serialPort:<port>/<baud>/<data bits>/<stop bits>[/<parity N|E|O>]";
    // Throws, so past the checks that call it the optional fields are known to be filled.
    const auto incomplete = [&] {
        fail("serial connection " + quoted(text) + " is incomplete; the form is " + form);
    };

    SerialLine line;
    std::string_view rest = body;
    auto last = popField(rest);
    if (!last)
        incomplete();
    // Parity is optional, so the last field decides: digits are stop bits, anything else must be a
    // parity letter. An empty last field is kept as stop bits and refused there.
    if (!last->empty() && !decimal(*last)) {
        // Clearing bit 0x20 turns an ASCII lower-case letter into upper case: 'e' (0x65) becomes
        // 'E' (0x45). A longer field becomes '?', which the test refuses.
        const char letter = last->size() == 1 ? static_cast<char>((*last)[0] & ~0x20) : '?';
        if (letter != 'N' && letter != 'E' && letter != 'O')
            fail("parity " + quoted(*last) + " is not N, E or O");
        line.parity = letter;
        last = popField(rest);
    }
    const auto data = popField(rest);
    // With "COM1/38400/8" the fields come out as stop bits "8" and data bits "38400", no baud is
    // left, and the text is reported as incomplete.
    const auto baud = data ? popField(rest) : std::nullopt;
    if (!last || !data || !baud)
        incomplete();
    // Reached by a body such as "/38400/8/2", where all fields are there but nothing stands before
    // the first slash.
    if (rest.empty())
        fail("the serial port is missing in " + quoted(text) + "; the form is " + form);
    line.port = std::string(rest);

    line.stopBits = numberIn(*last, 1, 2, "stop bits");
    line.dataBits = numberIn(*data, 5, 8, "data bits");
    const auto baudValue = decimal(*baud);
    if (!baudValue)
        fail("baud rate " + quoted(*baud) + " is not a number");
    if (!isSupportedBaud(*baudValue))
        fail("baud rate " + quoted(*baud) + " is not one a serial line can run at");
    line.baud = *baudValue;
    return line;
}

TcpLine parseTcp(std::string_view body)
{
    TcpLine line;
    std::string_view host = body;
    std::optional<std::string_view> port;
    // For "[::1]:502" the bracket closes at 4, the host is "::1" and the rest ":502" gives port
    // "502". With nothing after the bracket the default port stays.
    if (body.starts_with('[')) {
        const auto close = body.find(']');
        if (close == std::string_view::npos)
            fail("the IPv6 address in " + quoted(body) + " lacks its closing ']'");
        host = body.substr(1, close - 1);
        const std::string_view after = body.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                fail("unexpected " + quoted(after) + " after the address " + quoted(body.substr(0, close + 1)));
            port = after.substr(1);
        }
    } else if (const auto colon = body.find(':'); colon != std::string_view::npos) {
        // In a bare IPv6 address the last group and a port look alike, so a second colon is
        // refused, not guessed at.
        if (body.find(':', colon + 1) != std::string_view::npos)
            fail("TCP host " + quoted(body) + " has more than one ':'; write an IPv6 address in brackets, e.g. tcp:[::1]:502");
        host = body.substr(0, colon);
        port = body.substr(colon + 1);
    }
    if (host.empty())
        fail("the TCP host is missing; the form is tcp:<host>[:<port>]");
    line.host = std::string(host);
    // A colon with nothing after it still counts as a port given, and the empty text is refused.
    if (port)
        line.port = numberIn(*port, 1, 65535, "TCP port");
    return line;
}

void applyOption(LinkSettings& settings, std::string_view item, std::vector<std::string>& seen)
{
    const auto eq = item.find('=');
    // Without '=' `eq` is npos and the whole item becomes the name, so a lone "timeout" is told
    // that it needs a value.
    const std::string name = lowered(trimmed(item.substr(0, eq)));
    if (name.empty())
        fail("option " + quoted(item) + " has no name");
    if (name != "timeout" && name != "retries" && name != "words" && name != "flagbase" &&
        name != "valuebase")
        fail("unknown option " + quoted(trimmed(item.substr(0, eq))) + " (known: " +
             std::string(knownOptions) + ")");
    // npos has to be tested first: npos + 1 wraps to 0 and the name itself would pass for the
    // value.
    if (eq == std::string_view::npos || trimmed(item.substr(eq + 1)).empty())
        fail("option " + quoted(name) + " needs a value (" + name + "=...)");
    if (std::find(seen.begin(), seen.end(), name) != seen.end())
        fail("option " + quoted(name) + " is given twice");
    // The lowered name is kept, so "Timeout" and "timeout" count as the same option.
    seen.push_back(name);

    const std::string_view value = trimmed(item.substr(eq + 1));
    if (name == "timeout")
        settings.timeoutMs = numberIn(value, 1, 60000, "timeout");
    else if (name == "retries")
        settings.retries = numberIn(value, 0, 10, "retries");
    else if (name == "flagbase")
        settings.flagBase = numberIn(value, 0, 65535, "flagbase");
    else if (name == "valuebase")
        settings.valueBase = numberIn(value, 0, 65535, "valuebase");
    else {
        // Only "words" can get here, since unknown names were refused above.
        const std::string order = lowered(value);
        if (order == "high")
            settings.wordOrder = registermap::WordOrder::HighFirst;
        else if (order == "low")
            settings.wordOrder = registermap::WordOrder::LowFirst;
        else
            fail("words " + quoted(value) + " is not high or low");
    }
}

} // namespace

bool isSupportedBaud(int baud)
{
    return std::find(supportedBauds.begin(), supportedBauds.end(), baud) != supportedBauds.end();
}

LinkSettings parseConnectionText(std::string_view text)
{
    text = trimmed(text);
    if (text.empty())
        fail("the connection text is empty; give e.g. serialPort:COM1/38400/8/2 or "
             "tcp:192.168.1.10:502");

    // Without a semicolon this is npos, and substr then takes the whole text as the line part.
    const auto semicolon = text.find(';');
    const std::string_view main = trimmed(text.substr(0, semicolon));

    LinkSettings settings;
    if (startsWithNoCase(main, serialPrefix))
        settings.line = parseSerial(main, main.substr(serialPrefix.size()));
    else if (startsWithNoCase(main, tcpPrefix))
        settings.line = parseTcp(main.substr(tcpPrefix.size()));
    else
        fail("connection text " + quoted(main) +
             " names no line; it starts with serialPort: or tcp:");

    std::vector<std::string> seen;
    std::string_view options =
        semicolon == std::string_view::npos ? std::string_view{} : text.substr(semicolon + 1);
    // Each turn drops one item and its semicolon. Empty items are skipped, so
    // "tcp:host;;retries=1;" is accepted.
    while (!options.empty()) {
        const auto next = options.find(';');
        const std::string_view item = trimmed(options.substr(0, next));
        if (!item.empty())
            applyOption(settings, item, seen);
        options = next == std::string_view::npos ? std::string_view{} : options.substr(next + 1);
    }
    return settings;
}

} // namespace kalvix::korlink
