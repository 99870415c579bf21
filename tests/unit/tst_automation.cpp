// The automation layer: the error rule, variant conversions, arrays,
// identifiers and the component registry's failures.
#include "platform/Exceptions.h"
#include "platform/Utf16.h"
#include "platform/automation/ComponentRegistry.h"
#include "platform/automation/ErrorInfo.h"
#include "platform/automation/OleError.h"
#include "platform/automation/Variant.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <fstream>

using namespace kalvix;
using namespace kalvix::automation;

// Checks how automation failures become exception texts, how variants convert, and how component
// entries are looked up. The declaration lets Variant travel through the data columns of the
// conversion rows. The error tests share one hidden state, the description that setErrorInfo
// leaves and OleCheck or takeErrorInfo removes, so each sets or clears it before checking. The
// registry tests write entries into a temporary folder, point KALVIX_COMPONENT_PATH at it and read
// the outcome through creationMessage; cleanup then unsets the variable.
Q_DECLARE_METATYPE(Variant)

namespace {

// The digit fills the first group of the class identifier, so '2' gives
// {22222222-2222-3333-4444-555555555555} and two entries in one folder stay distinct. The stream
// is a temporary that closes at the end of the statement, so the entry is complete on disk when
// this returns.
void writeEntry(const QString& folder, const std::string& name, const std::string& progId,
                const std::string& library, char digit = '1')
{
    std::ofstream(QString(folder + "/" + QString::fromStdString(name)).toStdString())
        << "progid=" << progId << "\nclsid={" << std::string(8, digit)
        << "-2222-3333-4444-555555555555}\nlibrary="
        << library << "\n";
}

// Turns the outcome into a text that can be compared. An unexpected success gives "created", which
// matches none of the expected messages; an exception of another class passes through and fails
// the test.
std::string creationMessage(const std::string& progId)
{
    try {
        CreateOleObject(progId);
    } catch (const EOleSysError& e) {
        return e.message();
    }
    return "created";
}

} // namespace

class TestAutomation : public QObject
{
    Q_OBJECT

private slots:
    void errorRule_data()
    {
        // Held as qint64 so that rows can mix HRESULT constants with computed statuses; errorRule
        // casts it back.
        QTest::addColumn<qint64>("status");
        QTest::addColumn<QString>("description"); // "-" for none
        QTest::addColumn<QString>("message");
        QTest::newRow("description as left") << qint64(E_FAIL) << "Port busy" << "Port busy";
        // Stops, blanks and line ends are cut from the end only; the row "keeps inner stops"
        // covers the other half of the rule.
        QTest::newRow("description cut") << qint64(E_FAIL) << "Port busy. \r\n.." << "Port busy";
        // Nothing is left of this description after the cut, so the text of the status takes its
        // place.
        QTest::newRow("description of stops only") << qint64(E_INVALIDARG) << " ..\t"
                                                    << "The parameter is incorrect";
        QTest::newRow("system text") << qint64(DISP_E_TYPEMISMATCH) << "-" << "Type mismatch";
        QTest::newRow("class string") << qint64(CO_E_CLASSSTRING) << "-" << "Invalid class string";
        QTest::newRow("not registered") << qint64(REGDB_E_CLASSNOTREG) << "-" << "Class not registered";
        QTest::newRow("no interface") << qint64(E_NOINTERFACE) << "-" << "No such interface supported";
        // A status without a system text is shown as eight upper-case hexadecimal digits.
        QTest::newRow("unknown status") << qint64(makeHResult(0x8004ABCD)) << "-" << "OLE error 8004ABCD";
        // Here an empty description is set, unlike "-" which clears it, and the result must be the
        // same fallback.
        QTest::newRow("unknown, leading zeros") << qint64(makeHResult(0x80000001)) << "" << "OLE error 80000001";
        QTest::newRow("keeps inner stops") << qint64(E_FAIL) << "a.b.c!" << "a.b.c!";
    }
    void errorRule()
    {
        QFETCH(qint64, status);
        QFETCH(QString, description);
        QFETCH(QString, message);
        // Clearing matters as much as setting: a description left on this thread would otherwise
        // replace the system text the row expects.
        if (description == "-")
            clearErrorInfo();
        else
            setErrorInfo(description.toStdString());
        try {
            OleCheck(static_cast<HRESULT>(status));
            QFAIL("no exception");
        } catch (const EOleException& e) {
            QCOMPARE(QString::fromStdString(e.message()), message);
        }
        QVERIFY(!takeErrorInfo()); // taken by the check
    }

    void successClearsStaleErrorInfo()
    {
        // A successful check must drop the old description, or a later failure without one of its
        // own would report "stale".
        setErrorInfo("stale");
        OleCheck(S_OK);
        QVERIFY(!takeErrorInfo());
        // S_FALSE is a success code too, so this must not throw.
        OleCheck(S_FALSE);
    }

    void errorInfoIsPerThread()
    {
        setErrorInfo("main");
        // Starts with a value, so it can end up empty only if the thread really found no
        // description. The join makes it safe to read here afterwards.
        std::optional<std::string> seen = std::string("unset");
        std::thread([&] { seen = takeErrorInfo(); }).join();
        QVERIFY(!seen);
        QCOMPARE(takeErrorInfo().value_or(""), std::string("main"));
    }

    void conversion_data()
    {
        QTest::addColumn<Variant>("source");
        QTest::addColumn<int>("type");
        QTest::addColumn<Variant>("result");
        QTest::addColumn<qint64>("status");
        // Text rows use a comma because conversion() passes "," as the decimal separator.
        auto text = [](const char* s) { return Variant::fromBstr(toUtf16(s)); };
        const qint64 ok = S_OK;
        // The text has the digits of a single; widened to double first, 21.3f would show as
        // 21,2999992...
        QTest::newRow("R4 to text") << Variant::fromR4(21.3f) << int(VT_BSTR) << text("21,3") << ok;
        QTest::newRow("R8 to text") << Variant::fromR8(0.1) << int(VT_BSTR) << text("0,1") << ok;
        QTest::newRow("I4 to text") << Variant::fromI4(-12) << int(VT_BSTR) << text("-12") << ok;
        QTest::newRow("UI4 to text") << Variant::fromUI4(4294967295u) << int(VT_BSTR) << text("4294967295") << ok;
        QTest::newRow("empty to text") << Variant() << int(VT_BSTR) << text("") << ok;
        // Null is refused where the empty variant above converts to an empty text.
        QTest::newRow("null to text") << Variant::null() << int(VT_BSTR) << Variant() << qint64(DISP_E_TYPEMISMATCH);
        QTest::newRow("text to R4") << text("2,5") << int(VT_R4) << Variant::fromR4(2.5f) << ok;
        // The point is no substitute for the given separator, so this is a mismatch and not 2.5.
        QTest::newRow("bad text to R4") << text("2.5") << int(VT_R4) << Variant() << qint64(DISP_E_TYPEMISMATCH);
        // 1e39 fits a double but lies above the largest single, about 3.4e38; it must be reported
        // and not become infinity.
        QTest::newRow("R8 above single") << Variant::fromR8(1e39) << int(VT_R4) << Variant() << qint64(DISP_E_OVERFLOW);
        QTest::newRow("R8 to R4 rounds") << Variant::fromR8(0.1) << int(VT_R4) << Variant::fromR4(0.1f) << ok;
        // Ties go to the even neighbour: 2.5 gives 2 and, in the next row, 3.5 gives 4.
        QTest::newRow("R8 to I4 half even") << Variant::fromR8(2.5) << int(VT_I4) << Variant::fromI4(2) << ok;
        QTest::newRow("R8 to I4 half even up") << Variant::fromR8(3.5) << int(VT_I4) << Variant::fromI4(4) << ok;
        // This is 2 to the power 31, one more than the largest I4.
        QTest::newRow("R8 beyond I4") << Variant::fromR8(2147483648.0) << int(VT_I4) << Variant() << qint64(DISP_E_OVERFLOW);
        // The sign is not reinterpreted: -1 must not come out as 4294967295.
        QTest::newRow("negative to UI4") << Variant::fromI4(-1) << int(VT_UI4) << Variant() << qint64(DISP_E_OVERFLOW);
        QTest::newRow("UI4 to I4") << Variant::fromUI4(7) << int(VT_I4) << Variant::fromI4(7) << ok;
        QTest::newRow("empty to I4") << Variant() << int(VT_I4) << Variant::fromI4(0) << ok;
        QTest::newRow("array to I4") << Variant::fromArray(SafeArray(VT_UI4, 0, 2)) << int(VT_I4) << Variant()
                                     << qint64(DISP_E_TYPEMISMATCH);
        QTest::newRow("same type copies") << Variant::fromR4(1.5f) << int(VT_R4) << Variant::fromR4(1.5f) << ok;
        // An unsupported target type has its own status, distinct from a value that cannot be
        // converted.
        QTest::newRow("to unsupported") << Variant::fromR4(1.5f) << int(VT_VARIANT) << Variant()
                                        << qint64(DISP_E_BADVARTYPE);
    }
    void conversion()
    {
        QFETCH(Variant, source);
        QFETCH(int, type);
        QFETCH(Variant, result);
        QFETCH(qint64, status);
        Variant dest;
        QCOMPARE(qint64(VariantChangeTypeEx(dest, source, VARTYPE(type), ",")), status);
        // For failing rows only the status is checked; their result column is a filler.
        if (status == S_OK)
            QVERIFY(dest == result);
    }

    void byReferenceIsLookedThroughByConversion()
    {
        // Declared before the reference to it, so it outlives that reference.
        Variant target = Variant::fromI4(5);
        const Variant ref = Variant::byRef(&target);
        QVERIFY(!ref.isArray());
        Variant dest;
        QCOMPARE(VariantChangeTypeEx(dest, ref, VT_R8, "."), S_OK);
        QCOMPARE(dest.r8(), 5.0);
    }

    void safeArray()
    {
        // The arguments are element type, lower bound and count, so the valid indexes are 0 and 1,
        // and both 2 and -1 are refused.
        SafeArray words(VT_UI4, 0, 2);
        QCOMPARE(words.lowerBound(), 0);
        QCOMPARE(words.upperBound(), 1);
        QCOMPARE(words.putElement<std::uint32_t>(1, 7u), S_OK);
        QCOMPARE(words.putElement<std::uint32_t>(2, 7u), DISP_E_BADINDEX);
        QCOMPARE(words.putElement<std::uint32_t>(-1, 7u), DISP_E_BADINDEX);
        // Index 0 is valid and a float is as wide as the element, so only the type can cause this
        // refusal.
        QCOMPARE(words.putElement<float>(0, 1.0f), DISP_E_TYPEMISMATCH);
        // Starting from 99 shows that the read really stores the zero of an element never written.
        std::uint32_t word = 99;
        QCOMPARE(words.getElement(0, &word), S_OK);
        QCOMPARE(word, 0u);
        QCOMPARE(words.getElement(1, &word), S_OK);
        QCOMPARE(word, 7u);
        const Variant v = Variant::fromArray(words);
        QCOMPARE(v.vt(), VARTYPE(VT_ARRAY | VT_UI4));
        QVERIFY(v.isArray());

        // With lower bound 5 and three elements the indexes run from 5 to 7, so 4 is out of range
        // although it is below the count plus the bound.
        SafeArray shifted(VT_I4, 5, 3);
        QCOMPARE(shifted.upperBound(), 7);
        QCOMPARE(shifted.putElement<std::int32_t>(7, -1), S_OK);
        QCOMPARE(shifted.putElement<std::int32_t>(4, -1), DISP_E_BADINDEX);
    }

    void guids()
    {
        // Lower-case digits are read, while formatting always gives upper case and braces.
        const auto g = parseGuid("{0ff16d7a-51d7-45f7-80f2-b97db91563c0}");
        QVERIFY(g);
        QCOMPARE(QString::fromStdString(formatGuid(*g)), "{0FF16D7A-51D7-45F7-80F2-B97DB91563C0}");
        // The braces may be left out. The three refusals below have a last group one digit short,
        // a '+' for a '-', and a G among the hexadecimal digits.
        QVERIFY(parseGuid("0FF16D7A-51D7-45F7-80F2-B97DB91563C0"));
        QVERIFY(!parseGuid("{0FF16D7A-51D7-45F7-80F2-B97DB91563C}"));
        QVERIFY(!parseGuid("{0FF16D7A+51D7-45F7-80F2-B97DB91563C0}"));
        QVERIFY(!parseGuid("{0FF16D7G-51D7-45F7-80F2-B97DB91563C0}"));
    }

    void unknownProgIdIsAnInvalidClassString()
    {
        QTemporaryDir folder;
        qputenv("KALVIX_COMPONENT_PATH", folder.path().toUtf8());
        QCOMPARE(creationMessage("No.Such.Component"), std::string("Invalid class string"));
    }

    void unloadableLibraryGivesTheLoadersReason()
    {
        QTemporaryDir folder;
        writeEntry(folder.path(), "missing.component", "Test.Missing", "libmissing.so");
        {
            // The inner block closes the stream, so the junk is on disk before anything tries to
            // load it.
            std::ofstream(QString(folder.path() + "/libjunk.so").toStdString()) << "not a library";
        }
        writeEntry(folder.path(), "junk.component", "Test.Junk", "libjunk.so", '2');
        qputenv("KALVIX_COMPONENT_PATH", folder.path().toUtf8());

        const std::string missing = creationMessage("Test.Missing");
        // Requiring position 0 fixes the start of the message, and the full path shows that a bare
        // library name is taken from the folder of its entry.
        QVERIFY2(missing.find("Cannot load component library " + folder.path().toStdString() +
                              "/libmissing.so: ") == 0,
                 missing.c_str());
        QVERIFY2(missing.find("No such file or directory") != std::string::npos, missing.c_str());

        const std::string junk = creationMessage("Test.Junk");
        QVERIFY2(junk.find("libjunk.so") != std::string::npos &&
                     junk.find("Cannot load component library") == 0,
                 junk.c_str());
    }

    // Only absolute folders of the list are searched: never the working folder.
    void workingFolderIsNeverSearched()
    {
        QTemporaryDir folder;
        writeEntry(folder.path(), "here.component", "Test.Here", "libmissing.so");
        // The working folder belongs to the whole process. It is restored before the first check,
        // because a failing check returns from the function at once.
        const QString previous = QDir::currentPath();
        QDir::setCurrent(folder.path());
        // The list holds three empty items, "." and a relative folder. If one of them led to the
        // working folder, the entry there would be found and the message would be about loading
        // libmissing.so.
        qputenv("KALVIX_COMPONENT_PATH", ":.:relative/dir::");
        const std::string message = creationMessage("Test.Here");
        QDir::setCurrent(previous);
        QCOMPARE(message, std::string("Invalid class string"));
        // Folders remain even though no item of the variable is usable, and each of them must be
        // absolute.
        const auto folders = componentFolders();
        QVERIFY(!folders.empty());
        for (const auto& f : folders)
            QVERIFY2(f.front() == '/', f.c_str());
    }

    void entryWithoutLibraryIsIgnored()
    {
        QTemporaryDir folder;
        // The program and class identifiers are well formed, so the absent library line alone
        // makes the entry count as unknown.
        std::ofstream(QString(folder.path() + "/bad.component").toStdString())
            << "progid=Test.Bad\nclsid={11111111-2222-3333-4444-555555555555}\n";
        qputenv("KALVIX_COMPONENT_PATH", folder.path().toUtf8());
        QCOMPARE(creationMessage("Test.Bad"), std::string("Invalid class string"));
    }

    // Qt Test runs this after each test function and data row, also after a failed one, so no
    // later test inherits the path of a deleted folder.
    void cleanup() { qunsetenv("KALVIX_COMPONENT_PATH"); }
};

QTEST_APPLESS_MAIN(TestAutomation)
#include "tst_automation.moc"
