// Reading, time and date texts and lamp pictures.
#include "monitor/DisplayRules.h"
#include "platform/Exceptions.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace kalvix;
using namespace kalvix::automation;

// Checks the texts and lamp states made from values that arrive as variants, with the declaration
// letting Variant stand in the data columns. Each rule has a table of rows and a function that
// runs one row through readingText, timeText, dateText or lampPicture. Values that cannot be
// converted are tested apart, since they must raise EVariantError and give no text.
Q_DECLARE_METATYPE(Variant)

class TestDisplayRules : public QObject
{
    Q_OBJECT

private slots:
    void readingTextRule_data()
    {
        QTest::addColumn<Variant>("value");
        // The expected text with a comma; the row function derives the one with a point from it.
        QTest::addColumn<QString>("comma");
        QTest::newRow("21.3") << Variant::fromR4(21.3f) << "21,3";
        QTest::newRow("20") << Variant::fromR4(20.0f) << "20";
        QTest::newRow("-5.5") << Variant::fromR4(-5.5f) << "-5,5";
        QTest::newRow("0") << Variant::fromR4(0.0f) << "0";
        QTest::newRow("1/3") << Variant::fromR4(1.0f / 3.0f) << "0,3333333";
        QTest::newRow("1234.567") << Variant::fromR4(1234.567f) << "1234,567";
        QTest::newRow("99.99") << Variant::fromR4(99.99f) << "99,99";
        QTest::newRow("null") << Variant::null() << "";
        QTest::newRow("empty") << Variant() << "";
        // Seven digits, then the exponent form.
        QTest::newRow("1234567") << Variant::fromR4(1234567.0f) << "1234567";
        // Eight digits before the separator are too many, so the value is rounded to seven and
        // written with an exponent: 12345678 becomes 1,234568E+07.
        QTest::newRow("12345678") << Variant::fromR4(12345678.0f) << "1,234568E+07";
        QTest::newRow("1e20") << Variant::fromR4(1e20f) << "1E+20";
        QTest::newRow("0.0001") << Variant::fromR4(0.0001f) << "0,0001";
        // At the small end the change comes between 0.0001, still written out, and this value.
        QTest::newRow("0.00001") << Variant::fromR4(0.00001f) << "1E-05";
        // Another type than asked for is converted, not refused.
        QTest::newRow("integer") << Variant::fromI4(-7) << "-7";
    }
    void readingTextRule()
    {
        QFETCH(Variant, value);
        QFETCH(QString, comma);
        QCOMPARE(QString::fromStdString(readingText(value, ",")), comma);
        // No expected text has a comma other than the separator, so replacing them all is enough.
        QString point = comma;
        point.replace(',', '.');
        QCOMPARE(QString::fromStdString(readingText(value, ".")), point);
    }

    void readingTextOfArrayFails()
    {
        const Variant array = Variant::fromArray(SafeArray(VT_UI1, 0, 4));
        QVERIFY_THROWS_EXCEPTION(EVariantError, readingText(array, ","));
    }

    void time_data()
    {
        QTest::addColumn<float>("a");
        QTest::addColumn<float>("b");
        QTest::addColumn<QString>("text");
        // The first number packs hour and minutes as hour.minutes, the second is the seconds. No
        // part is padded: 7 stays 7.
        QTest::newRow("14.35") << 14.35f << 7.0f << "14:35:7";
        // The nearest single to 14.07 lies just below it, so the fraction times 100 is 6.99997 and
        // is cut to 6, not rounded to 7.
        QTest::newRow("14.07 truncates") << 14.07f << 0.0f << "14:6:0";
        QTest::newRow("8.5") << 8.5f << 59.0f << "8:50:59";
        QTest::newRow("9.05") << 9.05f << 5.0f << "9:5:5";
        QTest::newRow("7.1") << 7.1f << 0.0f << "7:9:0";
        // Seconds are cut as well: 59.9 gives 59, never 60.
        QTest::newRow("23.59") << 23.59f << 59.9f << "23:59:59";
        QTest::newRow("zero") << 0.0f << 0.0f << "0:0:0";
        // Cutting goes towards zero, so the hour is -5 and the remaining -0.3 gives -30.
        QTest::newRow("negative") << -5.3f << 0.0f << "-5:-30:0";
        // Not showable as 32-bit numbers: blank.
        QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << 0.0f << "";
        // One bad part blanks the whole text, even though the hour is fine.
        QTest::newRow("infinite seconds") << 1.0f << std::numeric_limits<float>::infinity() << "";
        QTest::newRow("beyond 32 bits") << 3e9f << 0.0f << "";
        // The largest single below 2 to the power 31; the next one up no longer fits.
        QTest::newRow("largest 32-bit hour") << 2147483520.0f << 1.0f << "2147483520:0:1";
    }
    void time()
    {
        QFETCH(float, a);
        QFETCH(float, b);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(timeText(Variant::fromR4(a), Variant::fromR4(b))), text);
    }

    void date_data()
    {
        QTest::addColumn<float>("c");
        QTest::addColumn<float>("d");
        QTest::addColumn<QString>("text");
        // Day and month are packed like hour and minutes, and the year comes separately.
        QTest::newRow("15.06") << 15.06f << 2024.0f << "15.6.2024";
        QTest::newRow("31.12") << 31.12f << 2024.0f << "31.12.2024";
        // The single lies just below 3.12, so the month is cut to 11.
        QTest::newRow("3.12 truncates") << 3.12f << 2024.0f << "3.11.2024";
        // A fraction of .1 means month 10, and cutting makes it 9 when the single lies below the
        // decimal value, as 2.1 does in the next row.
        QTest::newRow("1.1") << 1.1f << 2024.0f << "1.10.2024";
        QTest::newRow("2.1") << 2.1f << 2024.0f << "2.9.2024";
        QTest::newRow("1.01") << 1.01f << 2025.0f << "1.0.2025";
        QTest::newRow("-inf year") << 1.01f << -std::numeric_limits<float>::infinity() << "";
    }
    void date()
    {
        QFETCH(float, c);
        QFETCH(float, d);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(dateText(Variant::fromR4(c), Variant::fromR4(d))), text);
    }

    void clockOfWrongTypeFails()
    {
        QVERIFY_THROWS_EXCEPTION(EVariantError, timeText(Variant::null(), Variant::fromR4(0)));
        // Integers are converted first; 8 has no fraction, so the minutes are 0.
        QCOMPARE(timeText(Variant::fromI4(8), Variant::fromI4(5)), std::string("8:0:5"));
    }

    void lamp_data()
    {
        QTest::addColumn<Variant>("flag");
        QTest::addColumn<bool>("lit");
        QTest::newRow("0") << Variant::fromI4(0) << false;
        QTest::newRow("1") << Variant::fromI4(1) << true;
        QTest::newRow("-1") << Variant::fromI4(-1) << true;
        // The low byte of 256 is zero, so this fails if the flag is ever narrowed to a byte.
        QTest::newRow("256") << Variant::fromI4(256) << true;
        QTest::newRow("single zero") << Variant::fromR4(-0.0f) << false;
        // A half must light the lamp, so the value may not be cut to an integer before the test.
        QTest::newRow("single half") << Variant::fromR4(0.5f) << true;
        QTest::newRow("empty") << Variant() << false;
    }
    void lamp()
    {
        QFETCH(Variant, flag);
        QFETCH(bool, lit);
        QCOMPARE(lampPicture(flag) == Bulb::On, lit);
    }

    void lampOfNullFails()
    {
        // Null has no truth value and raises, whereas the empty variant counts as off.
        QVERIFY_THROWS_EXCEPTION(EVariantError, lampPicture(Variant::null()));
    }
};

QTEST_APPLESS_MAIN(TestDisplayRules)
#include "tst_displayrules.moc"
