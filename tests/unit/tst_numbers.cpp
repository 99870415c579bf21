// Locale-free number texts: readings as shown, setpoint texts, station addresses.
//
// Tables pin the cases people type and see; the *MatchesOracle tests compare many
// generated values with glibc's printf/strtold under an explicit "C" locale, which
// shares no code with ours.

#include "platform/Numbers.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <bit>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <random>
#include <regex>
#include <string>

// Checks the conversions between numbers and text, and the truncation of doubles to int32. Fixed
// tables feed most tests through Qt's _data slots, one row per run, with nullopt standing for a
// refusal. The oracle tests draw values or texts from generators with fixed seeds, so a failure
// repeats on the next run, and compare our result with the C library's under a locale object of
// their own. The last test switches the whole process to a comma locale and must put it back
// before it checks anything.
Q_DECLARE_METATYPE(long double)

using namespace kalvix::numbers;

namespace {

const QByteArray arabicSeparator = "\xD9\xAB"; // U+066B ARABIC DECIMAL SEPARATOR

// Borrows the bytes without copying, so the array must outlive the view. The size comes from the
// array, not from a terminator.
std::string_view view(const QByteArray& bytes)
{
    return {bytes.constData(), std::size_t(bytes.size())};
}

// to_chars gives the shortest text that reads back to the same value, so two results that differ
// in the last bit also look different in a failure message. It writes no terminator, hence the
// length taken from ptr.
QByteArray describe(std::optional<long double> value)
{
    if (!value)
        return "nullopt";
    char buffer[64];
    return QByteArray(buffer, int(std::to_chars(buffer, buffer + sizeof buffer, *value).ptr - buffer));
}

// Two refusals count as equal, a refusal and a number do not. The sign bit is compared as well
// because -0.0L == 0.0L, and the parser has to keep the minus of "-0".
bool sameExtended(std::optional<long double> a, std::optional<long double> b)
{
    if (!a || !b)
        return !a && !b;
    return *a == *b && std::signbit(*a) == std::signbit(*b);
}

std::string replaced(std::string text, char from, std::string_view to)
{
    // The search resumes behind the inserted text, so a replacement that itself contains the
    // character is not replaced again without end.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, 1, to);
    return text;
}

// glibc's own conversions, pinned to the "C" locale whatever the process has set.
class COracle
{
public:
    COracle() : c_(newlocale(LC_ALL_MASK, "C", locale_t(nullptr))) {}
    ~COracle() { freelocale(c_); }
    // The object owns its locale_t; a copy would free the same handle a second time.
    COracle(const COracle&) = delete;
    COracle& operator=(const COracle&) = delete;

    std::string printG(int precision, double value) const
    {
        // uselocale changes the locale of the calling thread alone and returns the one before,
        // which has to be put back before the function returns. The text is already in the buffer
        // by then.
        const locale_t previous = uselocale(c_);
        // %G cannot outgrow this buffer at the precisions used here: once the exponent reaches the
        // precision it switches to exponent form, so even DBL_MAX with 15 digits takes 21
        // characters.
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.*G", precision, value);
        uselocale(previous);
        return buffer;
    }

    // What the setpoint rule should give for a text already known to match it.
    std::optional<long double> extended(const std::string& pointText) const
    {
        const long double value = strtold_l(pointText.c_str(), nullptr, c_);
        // strtold reports overflow as infinity, which the setpoint rule treats as a refusal. The
        // texts passed in match the rule, so a typed "inf" never gets this far.
        if (std::isinf(value))
            return std::nullopt;
        if (value != 0 && std::fabs(value) < LDBL_MIN)
            return std::copysign(0.0L, value); // documented: subnormals become zero
        return value;
    }

private:
    locale_t c_;
};

// Puts a backslash before the characters that are special in a regex. Without it a "." separator
// would match any character, and the rule would accept "1x5". A comma and the bytes of the Arabic
// separator pass through unchanged.
std::string regexEscaped(std::string_view text)
{
    std::string escaped;
    for (char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos)
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Setpoint texts built to sit near the rule's edges, some of them broken on purpose.
class SetpointTextGenerator
{
public:
    SetpointTextGenerator(std::string_view separator, std::uint64_t seed) : separator_(separator), rng_(seed) {}

    // Builds a text from left to right: up to two spaces, a sign, digits, separator and digits,
    // exponent, up to two spaces. Each digit run may come out empty, so texts such as "," or "-"
    // or "1e" turn up even without corrupt(). The caller has to decide whether the result is
    // valid.
    std::string next()
    {
        std::string text(rng_() % 3, ' ');
        if (chance(30))
            text += chance(50) ? '-' : '+';
        // One run in ten may have up to 40 digits, more than an extended value can hold, which
        // puts the rounding to the test.
        text += digits(chance(10) ? 40 : 5);
        if (chance(60)) {
            text += separator_;
            text += digits(chance(10) ? 40 : 5);
        }
        if (chance(40)) {
            text += chance(50) ? 'e' : 'E';
            if (chance(50))
                text += chance(50) ? '-' : '+';
            // Kinds 0 to 5 give an exponent of at most two digits. Kinds 6 to 8 start with 49,
            // which reaches up to 4999 and so lands on both sides of the 4932 where extended ends.
            // Kind 9 gives up to 25 digits, too many for a 64-bit integer.
            const int kind = int(rng_() % 10);
            text += kind < 6 ? digits(2) : kind < 9 ? "49" + digits(2) : digits(25);
        }
        text.append(rng_() % 3, ' ');
        if (chance(25))
            corrupt(text);
        return text;
    }

private:
    bool chance(int percent) { return int(rng_() % 100) < percent; }

    std::string digits(int maxCount)
    {
        // The + 1 makes maxCount itself possible; digits(2) returns zero, one or two digits.
        std::string result(rng_() % (maxCount + 1), '0');
        for (char& c : result)
            c = char('0' + rng_() % 10);
        return result;
    }

    // Makes one edit: inserts, overwrites or removes a single character. The text may still be
    // valid afterwards, for example when a digit is replaced by 5.
    void corrupt(std::string& text)
    {
        static constexpr std::string_view junk = " \t,.eE+-05x";
        const char c = junk[rng_() % junk.size()];
        // The position may be one past the end. An insertion then appends, while the other two
        // edits leave the text as it is, which the size checks below see to.
        const std::size_t at = rng_() % (text.size() + 1);
        switch (rng_() % 3) {
        case 0: text.insert(at, 1, c); break;
        case 1: if (at < text.size()) text[at] = c; break;
        default: if (at < text.size()) text.erase(at, 1); break;
        }
    }

    std::string separator_;
    std::mt19937_64 rng_;
};

} // namespace

// Qt Test runs the private slots in the order declared here and calls a slot once for each row
// that its _data partner adds. A new table needs the same name plus _data to be found.
class TestNumbers : public QObject
{
    Q_OBJECT

private slots:
    void formatSingle_data();
    void formatSingle();
    void formatSingleMatchesOracle();
    void formatDouble_data();
    void formatDouble();
    void formatDoubleMatchesOracle();
    void parseExtended_data();
    void parseExtended();
    void parseExtendedMatchesOracle_data();
    void parseExtendedMatchesOracle();
    void parseInteger_data();
    void parseInteger();
    void parseIntegerReadsEveryFormattedValue();
    void truncateToInt32_data();
    void truncateToInt32();
    void formatInt_data();
    void formatInt();
    void commaLocaleInTheCLibraryChangesNothing();
};

void TestNumbers::formatSingle_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QByteArray>("separator");
    QTest::addColumn<QByteArray>("expected");

    // The readings table, once with each common separator.
    struct Reading { const char* name; float value; const char* text; };
    // The texts are written with a comma, which the loop below swaps for each separator. 21.3f is
    // really 21.2999992; seven significant digits make that 21.30000, and the trailing zeros are
    // dropped.
    const Reading readings[] = {
        {"21.3 (held as 21.2999992)", 21.3f, "21,3"},
        {"20", 20.0f, "20"},
        {"-5.5", -5.5f, "-5,5"},
        {"0", 0.0f, "0"},
        {"1/3, seven digits", 1.0f / 3.0f, "0,3333333"},
        {"1234.567 (held as 1234.5670166)", 1234.567f, "1234,567"},
        {"99.99 (held as 99.989997)", 99.99f, "99,99"},
    };
    for (const QByteArray& separator : {QByteArray(","), QByteArray(".")}) {
        for (const Reading& r : readings)
            QTest::addRow("%s with '%s'", r.name, separator.constData())
                << r.value << separator << QByteArray(r.text).replace(',', separator);
    }

    // + binds tighter than <<, so the three parts are joined into one expected text before they
    // are streamed into the row.
    QTest::newRow("multi-byte separator") << 21.3f << arabicSeparator << "21" + arabicSeparator + "3";
    QTest::newRow("empty separator counts as point") << 21.3f << QByteArray() << QByteArray("21.3");
    // Formatting drops the sign of zero, whereas parseExtended keeps it for "-0".
    QTest::newRow("negative zero") << -0.0f << QByteArray(",") << QByteArray("0");

    // Exponent form comes with the decimal exponent after rounding: < -4 or >= 7.
    QTest::newRow("1e20") << 1e20f << QByteArray(",") << QByteArray("1E+20");
    QTest::newRow("-1e20") << -1e20f << QByteArray(",") << QByteArray("-1E+20");
    QTest::newRow("1.5e-5") << 1.5e-5f << QByteArray(",") << QByteArray("1,5E-05");
    QTest::newRow("1e-5 is the first small exponent") << 1e-5f << QByteArray(",") << QByteArray("1E-05");
    QTest::newRow("0.0001 is still fixed") << 0.0001f << QByteArray(",") << QByteArray("0,0001");
    // The exponent is -5 before rounding, but seven digits turn 9.99999975E-05 into 1.000000E-04,
    // and -4 still means fixed form. Choosing the form before rounding would give 1E-04 instead.
    QTest::newRow("rounds up into fixed form") << 9.9999999e-5f << QByteArray(",") << QByteArray("0,0001");
    QTest::newRow("9999999 is still fixed") << 9999999.0f << QByteArray(",") << QByteArray("9999999");
    QTest::newRow("1e7 is the first large exponent") << 1e7f << QByteArray(",") << QByteArray("1E+07");
    // 16777216 is 1.6777216E+07; the eighth digit, 6, rounds the seventh up to give 1,677722.
    QTest::newRow("2^24") << 16777216.0f << QByteArray(",") << QByteArray("1,677722E+07");
    QTest::newRow("largest single") << FLT_MAX << QByteArray(",") << QByteArray("3,402823E+38");
    QTest::newRow("smallest subnormal") << std::numeric_limits<float>::denorm_min() << QByteArray(",")
                                        << QByteArray("1,401298E-45");
    QTest::newRow("exponent with point") << 1.5e-5f << QByteArray(".") << QByteArray("1.5E-05");

    // An exact tie at the seventh digit goes to the even digit.
    QTest::newRow("tie 1234567.5 up to even") << 1234567.5f << QByteArray(",") << QByteArray("1234568");
    // The tie lies between 1234568 and 1234569, and the even 8 wins. Together with the row above,
    // this tells ties-to-even from always rounding ties up.
    QTest::newRow("tie 1234568.5 down to even") << 1234568.5f << QByteArray(",") << QByteArray("1234568");
    // 1.0000005 lies midway between 1.000000 and 1.000001; the even one wins, and its zeros are
    // then trimmed, leaving 1E+07.
    QTest::newRow("tie 10000005 down to even") << 10000005.0f << QByteArray(",") << QByteArray("1E+07");
    QTest::newRow("tie 10000015 up to even") << 10000015.0f << QByteArray(",") << QByteArray("1,000002E+07");

    QTest::newRow("infinity") << std::numeric_limits<float>::infinity() << QByteArray(",") << QByteArray("INF");
    QTest::newRow("minus infinity") << -std::numeric_limits<float>::infinity() << QByteArray(",")
                                    << QByteArray("-INF");
    QTest::newRow("nan") << std::numeric_limits<float>::quiet_NaN() << QByteArray(",") << QByteArray("NAN");
    // The sign bit of a NaN is not shown, unlike the sign of an infinity.
    QTest::newRow("nan with sign bit") << -std::numeric_limits<float>::quiet_NaN() << QByteArray(",")
                                       << QByteArray("NAN");
}

void TestNumbers::formatSingle()
{
    QFETCH(float, value);
    QFETCH(QByteArray, separator);
    QFETCH(QByteArray, expected);
    // The full qualification is needed: inside the class the plain name finds this slot, which
    // hides the library function. The same holds for the other slots named after what they test.
    QCOMPARE(QByteArray::fromStdString(kalvix::numbers::formatSingle(value, view(separator))), expected);
}

// Random bit patterns cover every exponent; reading-like values (two decimals)
// cover what the panel really shows.
void TestNumbers::formatSingleMatchesOracle()
{
    const COracle oracle;
    std::mt19937_64 rng(20240615);
    for (int i = 0; i < 200000; ++i) {
        // Odd rounds reinterpret 32 random bits as a float. Even rounds draw whole hundredths from
        // -10000.00 to 10000.00; the remainder is made signed before the subtraction, as unsigned
        // arithmetic would wrap below zero.
        const float value = i % 2 ? std::bit_cast<float>(std::uint32_t(rng()))
                                  : float(double(std::int64_t(rng() % 2000001) - 1000000) / 100.0);
        if (std::isnan(value) || value == 0)
            continue; // the table pins these
        // Widening a float to double is exact, so printf rounds the very value that formatSingle
        // is given, just to the same seven digits.
        const std::string expected = replaced(oracle.printG(7, double(value)), '.', ",");
        const std::string actual = kalvix::numbers::formatSingle(value, ",");
        if (actual != expected)
            QFAIL(qPrintable(QStringLiteral("%1 (bits %2): got %3, printf says %4")
                                 .arg(double(value), 0, 'g', 9)
                                 .arg(std::bit_cast<std::uint32_t>(value), 8, 16, QLatin1Char('0'))
                                 .arg(QString::fromStdString(actual), QString::fromStdString(expected))));
    }
}

void TestNumbers::formatDouble_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("separator");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("21.3") << 21.3 << QByteArray(",") << QByteArray("21,3");
    // Going through double does not bring back 21.3: the float's value is 21.2999992370605..., and
    // fifteen digits are enough to show it. A single therefore has to be formatted by
    // formatSingle.
    QTest::newRow("widened single shows its extra digits") << double(21.3f) << QByteArray(",")
                                                           << QByteArray("21,2999992370605");
    QTest::newRow("0.1") << 0.1 << QByteArray(".") << QByteArray("0.1");
    QTest::newRow("1/3, fifteen digits") << 1.0 / 3.0 << QByteArray(",") << QByteArray("0,333333333333333");
    // The decimal exponent is 14 here, one below the limit of 15 at which the next row changes to
    // exponent form.
    QTest::newRow("fifteen integer digits are fixed") << 123456789012345.0 << QByteArray(",")
                                                      << QByteArray("123456789012345");
    QTest::newRow("1e15 is the first large exponent") << 1e15 << QByteArray(",") << QByteArray("1E+15");
    QTest::newRow("1e-5") << 1e-5 << QByteArray(",") << QByteArray("1E-05");
    // The exponent has at least two digits, as in E-05, but takes a third when it needs one.
    QTest::newRow("three exponent digits") << DBL_MAX << QByteArray(",") << QByteArray("1,79769313486232E+308");
    QTest::newRow("multi-byte separator") << -2.5 << arabicSeparator << "-2" + arabicSeparator + "5";
    QTest::newRow("negative zero") << -0.0 << QByteArray(",") << QByteArray("0");
    QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << QByteArray(",")
                                    << QByteArray("-INF");
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << QByteArray(",") << QByteArray("NAN");
}

void TestNumbers::formatDouble()
{
    QFETCH(double, value);
    QFETCH(QByteArray, separator);
    QFETCH(QByteArray, expected);
    QCOMPARE(QByteArray::fromStdString(kalvix::numbers::formatDouble(value, view(separator))), expected);
}

void TestNumbers::formatDoubleMatchesOracle()
{
    const COracle oracle;
    std::mt19937_64 rng(1507);
    for (int i = 0; i < 200000; ++i) {
        // Same scheme as for singles, with 64 random bits in odd rounds and whole thousandths from
        // -1000 to 1000 in even ones.
        const double value = i % 2 ? std::bit_cast<double>(std::uint64_t(rng()))
                                   : double(std::int64_t(rng() % 2000001) - 1000000) / 1000.0;
        if (std::isnan(value) || value == 0)
            continue;
        // The two-byte separator is used here, so the comparison also covers inserting more than
        // one character.
        const std::string expected = replaced(oracle.printG(15, value), '.', arabicSeparator.toStdString());
        const std::string actual = kalvix::numbers::formatDouble(value, view(arabicSeparator));
        if (actual != expected)
            QFAIL(qPrintable(QStringLiteral("%1: got %2, printf says %3")
                                 .arg(value, 0, 'g', 17)
                                 .arg(QString::fromStdString(actual), QString::fromStdString(expected))));
    }
}

void TestNumbers::parseExtended_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("separator");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<long double>("expected");

    const QByteArray comma = ",";
    const QByteArray point = ".";
    const auto number = [](const char* name, const QByteArray& text, const QByteArray& separator, long double value) {
        QTest::newRow(name) << text << separator << true << value;
    };
    // The 0.0L just fills the column; for a row marked invalid the test compares with nullopt and
    // ignores it.
    const auto refused = [](const char* name, const QByteArray& text, const QByteArray& separator) {
        QTest::newRow(name) << text << separator << false << 0.0L;
    };

    // What operators type.
    number("preset 20,0", "20,0", comma, 20.0L);
    number("preset 1,0", "1,0", comma, 1.0L);
    number("preset 0,0", "0,0", comma, 0.0L);
    refused("preset 20,0 under a point", "20,0", point);
    number("spaces around", "  21,5   ", comma, 21.5L);
    number("exponent", "2,5E1", comma, 25.0L);
    number("lower-case exponent", "2,5e1", comma, 25.0L);
    number("exponent with plus", "1E+2", comma, 100.0L);
    number("negative exponent", "25E-1", comma, 2.5L);
    number("leading minus", "-3,25", comma, -3.25L);
    number("leading plus", "+7", comma, 7.0L);
    number("spaces before the sign", "  -1", comma, -1.0L);
    // The expected value is the long double literal 0.1L. A parser that went through double would
    // return the nearest double, which differs in the lower bits, and fail this row.
    number("0,1 to nearest extended", "0,1", comma, 0.1L);
    number("point separator", "21.5", point, 21.5L);
    number("multi-byte separator", "21" + arabicSeparator + "5", arabicSeparator, 21.5L);
    // Digits may be missing on one side of the separator but not on both; "," alone is refused
    // further down.
    number("no digits after the separator", "5,", comma, 5.0L);
    number("no digits before the separator", ",5", comma, 0.5L);
    number("minus and no digits before", "-,5", comma, -0.5L);
    number("separator then exponent", "5,E1", comma, 50.0L);
    number("minus zero keeps its sign", "-0", comma, -0.0L);
    number("leading zeros", "007,50", comma, 7.5L);

    // Range: anything extended holds is a number; the caller decides about single.
    number("1E39 is the caller's to refuse", "1E39", comma, 1e39L);
    number("beyond double", "1E4000", comma, 1e4000L);
    // The decimal text lies close to LDBL_MAX and has to round to it. An overflow check that is
    // too eager would refuse it, while 1,19E4932 in the next row really is too large.
    number("largest extended", "1,18973149535723176502E4932", comma, LDBL_MAX);
    refused("just beyond extended", "1,19E4932", comma);
    refused("1E5000", "1E5000", comma);
    refused("huge exponent", "1e99999999999999999999", comma);
    // An exponent this long fits no integer type, so its size has to be judged without
    // overflowing. With a plus it means a refusal, with a minus a zero.
    refused("exponent of 100000 digits", "1e" + QByteArray(100000, '9'), comma);
    number("negative exponent of 100000 digits", "1e-" + QByteArray(100000, '9'), comma, 0.0L);
    refused("huge exponent, negative number", "-1e99999999999999999999", comma);
    number("huge negative exponent is zero", "1e-99999999999999999999", comma, 0.0L);
    // Too small is not an error: the result is zero with the sign of the text, in contrast to
    // overflow, which is refused.
    number("below extended is a signed zero", "-1E-5000", comma, -0.0L);
    // A zero mantissa stays zero whatever the exponent, so the exponent alone must not decide on a
    // refusal.
    number("zero with a huge exponent", "0e99999999999999999999", comma, 0.0L);
    number("smallest normal extended", "3,36210314311209350626E-4932", comma, LDBL_MIN);
    // The 1 is at decimal place 4001, so the text means 10^-4001 times 10^4001, which is 1.
    // Neither the digit count nor the exponent may be judged alone.
    number("many leading zeros cancel a large exponent", "0," + QByteArray(4000, '0') + "1E4001", comma, 1.0L);
    // The mirror case: 10^4000 times 10^-4000 is 1 again, although the mantissa has 4001 digits.
    number("many integer digits cancel a small exponent", "1" + QByteArray(4000, '0') + "E-4000", comma, 1.0L);
    refused("many integer digits beyond extended", "1" + QByteArray(5000, '0'), comma);

    // Not numbers.
    refused("letters", "abc", comma);
    refused("empty", "", comma);
    refused("spaces only", "   ", comma);
    refused("space as thousands separator", "1 000", comma);
    refused("lone plus", "+", comma);
    refused("lone minus", "-", comma);
    refused("lone separator", ",", comma);
    refused("separator and exponent only", ",E5", comma);
    refused("leading tab", "\t1", comma);
    refused("trailing tab", "1\t", comma);
    refused("second separator", "1,5,5", comma);
    // No grouping is understood. With a comma as separator the point is just a wrong character, so
    // 1.000,5 is refused instead of being read as 1 or 1000,5.
    refused("grouping with the other character", "1.000,5", comma);
    refused("wrong separator", "1.5", comma);
    refused("exponent without digits", "1e", comma);
    refused("exponent with sign only", "1e+", comma);
    refused("exponent alone", "E5", comma);
    refused("space before exponent", "1 e5", comma);
    refused("space inside exponent", "1e 5", comma);
    refused("fraction in exponent", "1E5,5", comma);
    refused("unit", "21,5 kg", comma);
    refused("trailing sign", "5-", comma);
    refused("two signs", "+-5", comma);
    refused("hex", "0x10", comma);
    refused("inf", "inf", comma);
    refused("nan", "nan", comma);
    // D9 is the first byte of the separator D9 AB. A match on the first byte alone would accept
    // this text as 21 with an empty fraction.
    refused("half a multi-byte separator", "21\xD9", arabicSeparator);
    refused("comma under a multi-byte separator", "21,5", arabicSeparator);
}

void TestNumbers::parseExtended()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, separator);
    QFETCH(bool, valid);
    QFETCH(long double, expected);
    const std::optional<long double> actual = kalvix::numbers::parseExtended(view(text), view(separator));
    const std::optional<long double> wanted = valid ? std::optional(expected) : std::nullopt;
    // A plain comparison would let 0 pass for -0, so the check goes through sameExtended, with
    // describe() supplying both sides of the message.
    QVERIFY2(sameExtended(actual, wanted), describe(actual) + " instead of " + describe(wanted));
}

void TestNumbers::parseExtendedMatchesOracle_data()
{
    QTest::addColumn<QByteArray>("separator");
    QTest::newRow("comma") << QByteArray(",");
    QTest::newRow("point") << QByteArray(".");
    QTest::newRow("multi-byte") << arabicSeparator;
}

// Each generated text goes through a strict regex of the rule and, when it matches,
// strtold under the "C" locale.
void TestNumbers::parseExtendedMatchesOracle()
{
    QFETCH(QByteArray, separator);
    const std::string sep = separator.toStdString();
    const std::string fraction = regexEscaped(sep);
    // The first branch takes digits with an optional separator and fraction, so "5," passes; the
    // second needs a digit after the separator, so ",5" passes and "," does not. Just spaces may
    // surround the number, which leaves out tabs.
    const std::regex rule("^ *[+-]?(?:[0-9]+(?:" + fraction + "[0-9]*)?|" + fraction +
                          "[0-9]+)(?:[eE][+-]?[0-9]+)? *$");
    const COracle oracle;
    SetpointTextGenerator generator(sep, 4932);

    int numbers = 0;
    int refusals = 0;
    for (int i = 0; i < 30000; ++i) {
        const std::string text = generator.next();
        std::optional<long double> expected;
        if (std::regex_match(text, rule)) {
            std::string pointText = text;
            // The rule allows spaces at the two ends alone, so erasing them all cannot join digits
            // that were apart. The text has to match the rule before this step, or "1 000" would
            // turn into 1000.
            std::erase(pointText, ' ');
            // A matching text holds the separator at most once, so one replacement gives strtold
            // the point that the "C" locale expects.
            if (const auto at = pointText.find(sep); at != std::string::npos)
                pointText.replace(at, sep.size(), ".");
            // This may still be nullopt: a text can be well formed and yet too large for extended.
            expected = oracle.extended(pointText);
        }
        const std::optional<long double> actual = kalvix::numbers::parseExtended(text, sep);
        if (!sameExtended(actual, expected))
            QFAIL(qPrintable("'" + QByteArray::fromStdString(text) + "': " + describe(actual) + " instead of " +
                             describe(expected)));
        // The conditional picks one of the two counters itself, not its value, so the increment
        // reaches the variable.
        ++(actual ? numbers : refusals);
    }
    // The generator must exercise both sides of the rule.
    QVERIFY2(numbers > 5000 && refusals > 5000, qPrintable(QString("%1 numbers, %2 refusals").arg(numbers).arg(refusals)));
}

void TestNumbers::parseInteger_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("expected");

    const auto integer = [](const char* name, const QByteArray& text, int value) {
        QTest::newRow(name) << text << true << value;
    };
    const auto refused = [](const char* name, const QByteArray& text) {
        QTest::newRow(name) << text << false << 0;
    };

    integer("default 1", "1", 1);
    integer("leading space", " 12", 12);
    integer("leading spaces", "    12", 12);
    // Spaces are accepted in front but not behind, unlike in parseExtended, which takes both.
    refused("trailing space", "12 ");
    integer("plus", "+5", 5);
    integer("minus", "-5", -5);
    integer("leading zeros", "007", 7);
    integer("minus and leading zeros", "-007", -7);
    integer("zero", "0", 0);
    integer("minus zero", "-0", 0);
    integer("largest", "2147483647", 2147483647);
    // The negative range reaches one further than the positive: 2147483648 is refused without a
    // minus and accepted with one, so the sign has to be known before the range is judged.
    integer("smallest", "-2147483648", std::numeric_limits<int>::min());
    refused("one above largest", "2147483648");
    refused("one below smallest", "-2147483649");
    refused("far beyond 64 bits", "99999999999999999999999");

    integer("dollar prefix", "$1F", 31);
    integer("0x prefix", "0x1F", 31);
    integer("0X prefix", "0X1F", 31);
    integer("x prefix", "x1F", 31);
    integer("X prefix", "X1f", 31);
    integer("lower-case hex digits", "$ff", 255);
    integer("hex after spaces", "  $1F", 31);
    // Hex digits give the 32 bits directly and the top bit becomes the sign. That is why
    // 0xFFFFFFFF is -1 here, while decimal 4294967295 would be out of range.
    integer("eight F is minus one", "$FFFFFFFF", -1);
    integer("top bit alone is smallest", "$80000000", std::numeric_limits<int>::min());
    integer("largest in hex", "0x7FFFFFFF", 2147483647);
    // Nine digits, but the value needs a single bit. The limit is on significant bits, not on
    // length; $100000000 below has nine digits as well and needs 33 bits.
    integer("leading zeros are not bits", "$000000001", 1);
    integer("many leading zeros", "$0000000000FFFFFFFF", -1);
    refused("33 bits", "$100000000");
    // A sign and a hex prefix exclude each other in either order; negative values in hex are
    // written through their top bit.
    refused("minus before dollar", "-$1F");
    refused("minus before 0x", "-0x1F");
    refused("plus before dollar", "+$1F");
    refused("sign after prefix", "$-1");
    refused("space after prefix", "$ 1");
    refused("bad hex digit", "0x1G");
    refused("trailing space after hex", "$1F ");
    refused("hex digits without prefix", "1F");

    refused("empty", "");
    refused("spaces only", "   ");
    refused("leading tab", "\t1");
    refused("lone x", "x");
    refused("lone 0x", "0x");
    refused("lone dollar", "$");
    refused("lone plus", "+");
    refused("lone minus", "-");
    refused("two signs", "+-5");
    refused("space after sign", "- 5");
    refused("decimal fraction", "1,0");
    refused("exponent", "1e3");
    refused("letters", "abc");
}

void TestNumbers::parseInteger()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(int, expected);
    const std::optional<std::int32_t> actual = kalvix::numbers::parseInteger(view(text));
    // Validity is compared first, and a mismatch leaves the function here, so the dereference
    // below is reached just when a value exists. The 0 in refused rows is never looked at.
    QCOMPARE(actual.has_value(), valid);
    if (valid)
        QCOMPARE(*actual, expected);
}

// Every int32, written in decimal or as "$" and its two's-complement bits, reads back.
void TestNumbers::parseIntegerReadsEveryFormattedValue()
{
    std::mt19937 rng(42);
    for (int i = 0; i < 100000; ++i) {
        // The same 32 bits are used twice: unsigned for the hex text and as int32 for the decimal
        // one. 0xFFFFFFFF is written as $ffffffff and as -1, and both must read back as -1.
        const auto bits = std::uint32_t(rng());
        const auto value = std::int32_t(bits);
        char hex[16] = "$";
        // to_chars writes behind the "$", while the length is counted from hex, so the view
        // includes the prefix. Eight hex digits at most fit well within the 16 characters.
        const std::string_view hexText(hex, std::size_t(std::to_chars(hex + 1, hex + sizeof hex, bits, 16).ptr - hex));
        const std::string decimal = kalvix::numbers::formatInt(value);
        // Comparing an optional with a plain value is also unequal when the optional is empty, so
        // a refusal counts as a failure without a check of its own.
        if (kalvix::numbers::parseInteger(decimal) != value || kalvix::numbers::parseInteger(hexText) != value)
            QFAIL(qPrintable(QString("%1 / %2 did not read back").arg(value).arg(QByteArray(hexText.data(), int(hexText.size())))));
    }
}

void TestNumbers::truncateToInt32_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("expected");

    QTest::newRow("zero") << 0.0 << true << 0;
    QTest::newRow("fraction dropped") << 14.999 << true << 14;
    QTest::newRow("toward zero when negative") << -5.3 << true << -5;
    QTest::newRow("negative fraction is zero") << -0.5 << true << 0;
    QTest::newRow("2^31-1") << 2147483647.0 << true << 2147483647;
    // The fraction is dropped before the range matters: 2147483647.99 becomes 2147483647, which
    // fits, and 2147483648 is the first value refused.
    QTest::newRow("just under 2^31") << 2147483647.99 << true << 2147483647;
    QTest::newRow("2^31") << 2147483648.0 << false << 0;
    QTest::newRow("-2^31") << -2147483648.0 << true << std::numeric_limits<int>::min();
    // The lower end works alike: anything above -2147483649 truncates to -2147483648 or higher. A
    // check against -2147483648 itself would wrongly refuse this row.
    QTest::newRow("just past -2^31 truncates back in") << -2147483648.99 << true << std::numeric_limits<int>::min();
    QTest::newRow("-2^31-1") << -2147483649.0 << false << 0;
    QTest::newRow("1e300") << 1e300 << false << 0;
    // NaN compares false with everything, so a range check written as "too small or too large"
    // would let it through; it has to be refused as well.
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << false << 0;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << false << 0;
    QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << false << 0;
}

void TestNumbers::truncateToInt32()
{
    QFETCH(double, value);
    QFETCH(bool, valid);
    QFETCH(int, expected);
    const std::optional<std::int32_t> actual = kalvix::numbers::truncateToInt32(value);
    QCOMPARE(actual.has_value(), valid);
    if (valid)
        QCOMPARE(*actual, expected);
}

void TestNumbers::formatInt_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("zero") << qint64(0) << QByteArray("0");
    QTest::newRow("negative") << qint64(-5) << QByteArray("-5");
    QTest::newRow("year") << qint64(2024) << QByteArray("2024");
    QTest::newRow("int64 max") << std::numeric_limits<qint64>::max() << QByteArray("9223372036854775807");
    // The magnitude of the smallest int64 has no positive int64 counterpart, so a formatter that
    // simply negates the value would overflow here.
    QTest::newRow("int64 min") << std::numeric_limits<qint64>::min() << QByteArray("-9223372036854775808");
}

void TestNumbers::formatInt()
{
    QFETCH(qint64, value);
    QFETCH(QByteArray, expected);
    QCOMPARE(QByteArray::fromStdString(kalvix::numbers::formatInt(value)), expected);
}

// Qt installs the user's locale in the C library at start. With a real comma
// locale there, printf and strtod change; our conversions must not.
void TestNumbers::commaLocaleInTheCLibraryChangesNothing()
{
    QTemporaryDir locales;
    QVERIFY(locales.isValid());
    QProcess localedef;
    // The locale is compiled into the temporary folder, so the test needs no installed Czech
    // locale, just the localedef tool and its source files.
    localedef.start("localedef", {"-i", "cs_CZ", "-f", "UTF-8", locales.filePath("cs_CZ.UTF-8")});
    if (!localedef.waitForFinished(60000) || localedef.exitStatus() != QProcess::NormalExit)
        QSKIP("localedef could not build cs_CZ.UTF-8 here");

    // A null array means the variable was not set, and the cleanup below relies on that to choose
    // between unsetting and restoring it.
    const QByteArray previousLocPath = qgetenv("LOCPATH");
    // LOCPATH tells glibc where to look for locales, so it has to be set before setlocale is
    // called.
    qputenv("LOCPATH", QFile::encodeName(locales.path()));
    const bool installed = std::setlocale(LC_ALL, "cs_CZ.UTF-8") != nullptr;
    // Copied into a string at once, because the storage behind localeconv may change with the next
    // setlocale call.
    const std::string cDecimalPoint = std::localeconv()->decimal_point;

    // The results are just collected while the comma locale is active. QCOMPARE, QVERIFY and QSKIP
    // return from the function, so using them here could leave the locale and LOCPATH changed for
    // whatever runs next.
    const std::string single = kalvix::numbers::formatSingle(21.3f, ".");
    const std::string dbl = kalvix::numbers::formatDouble(0.5, ".");
    const std::optional<long double> pointParsed = kalvix::numbers::parseExtended("2.5", ".");
    const std::optional<long double> commaParsed = kalvix::numbers::parseExtended("2,5", ".");

    std::setlocale(LC_ALL, "C");
    if (previousLocPath.isNull())
        qunsetenv("LOCPATH");
    else
        qputenv("LOCPATH", previousLocPath);

    // Skipping waits until after the cleanup. Without the comma locale the checks below would pass
    // and prove nothing.
    if (!installed)
        QSKIP("cs_CZ.UTF-8 could not be installed in the C library");
    QCOMPARE(cDecimalPoint, std::string(",")); // the trap is really set
    QCOMPARE(single, std::string("21.3"));
    QCOMPARE(dbl, std::string("0.5"));
    QVERIFY(sameExtended(pointParsed, 2.5L));
    // "2,5" is refused because the caller's separator is a point, even though strtold would now
    // read it as 2.5.
    QVERIFY(!commaParsed);
}

// No application object is created, so nothing here can count on an event loop; the localedef
// process is waited for directly.
QTEST_APPLESS_MAIN(TestNumbers)
#include "tst_numbers.moc"
