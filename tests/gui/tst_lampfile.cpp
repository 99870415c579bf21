// Lamp bitmap files: reading one, and FormCreate loading both from the current
// working directory.
#include "GuiTestSupport.h"
#include "platform/Exceptions.h"
#include "window/LampFile.h"

using namespace kalvix;
using namespace kalvix::test;

namespace {

// Feeds good, empty and damaged bitmap files to loadLampFile, and then to the form, which loads
// the lit and the dark picture into the shared bulbOn and bulbOff while it is built. Files are
// found by relative name, so a test creates its WorkingDirectory before it writes or loads
// anything. Errors come in three kinds: EFOpenError when the file cannot be opened, EReadError
// when it ends inside its first 14 bytes, and EInvalidGraphic when what follows is no usable
// bitmap. A file of zero bytes is no error but an empty picture.
QByteArray bytes(int count, char fill)
{
    return QByteArray(count, fill);
}

// A bitmap file header that promises more than follows it.
QByteArray headerOnly()
{
    // 2 + 12 = 14 bytes, the full length of a bitmap file header. The header can be read, so the
    // failure has to come from decoding.
    return QByteArray("BM") + QByteArray(12, '\0');
}

} // namespace

// There is no init here: the rows need different files, so the tests make their own directory and
// fill it themselves.
class TestLampFile : public QObject
{
    Q_OBJECT

private slots:
    void readingOneFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("kind"); // empty: no error
        QTest::addColumn<QString>("message");
        // A default QSize() is -1 x -1 and counts as empty, which stands for "no picture" in the
        // rows below.
        QTest::addColumn<QSize>("size"); // of the picture when no error

        QTest::newRow("zero bytes: an empty picture") << QByteArray() << ""
                                                      << "" << QSize();
        QTest::newRow("one byte") << bytes(1, 'B') << "EReadError"
                                  << "Stream read error" << QSize();
        QTest::newRow("signature only") << QByteArray("BM") << "EReadError"
                                        << "Stream read error" << QSize();
        // 2 + 11 = 13 bytes, one short of the file header; this is the longest content that still
        // gives a read error.
        QTest::newRow("thirteen bytes") << QByteArray("BM") + bytes(11, '\0') << "EReadError"
                                        << "Stream read error" << QSize();
        // Long enough for the header, so now the signature is what fails and the error changes its
        // class.
        QTest::newRow("fourteen bytes without BM") << bytes(14, 'x') << "EInvalidGraphic"
                                                   << "Bitmap image is not valid" << QSize();
        // A good file apart from the case of its first two letters: the signature has to match
        // exactly.
        QTest::newRow("lower-case signature")
            << WorkingDirectory::asset("lightbulbon.bmp").replace(0, 2, "bm") << "EInvalidGraphic"
            << "Bitmap image is not valid" << QSize();
        QTest::newRow("a PNG picture")
            << QByteArray("\x89PNG\r\n\x1a\n") + bytes(40, '\0') << "EInvalidGraphic"
            << "Bitmap image is not valid" << QSize();
        QTest::newRow("file header and nothing more") << headerOnly() << "EInvalidGraphic"
                                                      << "Bitmap image is not valid" << QSize();
        // With all bits of the 40-byte info header set, width and height both read as -1.
        QTest::newRow("damaged info header")
            << headerOnly() + bytes(40, '\xff') << "EInvalidGraphic"
            << "Bitmap image is not valid" << QSize();
        // Found by fuzzing: pixel rows missing at the end decoded as whatever was in memory.
        QTest::newRow("pixel rows cut off")
            << WorkingDirectory::asset("lightbulbon.bmp").chopped(100) << "EInvalidGraphic"
            << "Bitmap image is not valid" << QSize();
        // Offset 22 holds the height, low byte first: 1e 02 00 00 is 0x021e, or 542 rows, where
        // the file has pixels for 30. The explicit length 4 keeps the zero bytes, at which a plain
        // C string would end.
        QTest::newRow("height beyond the data")
            << WorkingDirectory::asset("lightbulbon.bmp").replace(22, 4, QByteArray("\x1e\x02\0\0", 4))
            << "EInvalidGraphic" << "Bitmap image is not valid" << QSize();
        QTest::newRow("palette larger than the bits allow")
            << QByteArray::fromHex("424da608000000000000360000002800000017000000"
                                   "1e0000000100080000000000700800000000000000007604000000000000")
                   + QByteArray(1000, '\x7f')
            << "EInvalidGraphic" << "Bitmap image is not valid" << QSize();
        QTest::newRow("sample lit lamp") << WorkingDirectory::asset("lightbulbon.bmp") << ""
                                         << "" << QSize(23, 30);
        QTest::newRow("sample dark lamp") << WorkingDirectory::asset("lightbulboff.bmp") << ""
                                          << "" << QSize(23, 30);
    }
    void readingOneFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QFETCH(QSize, size);

        WorkingDirectory dir;
        WorkingDirectory::write("lamp.bmp", content);
        // A row that expects an error must not get past the load, or the first check fails. A row
        // that expects none has an empty kind, which no class name equals, so an unexpected
        // exception fails in the handler.
        try {
            const QImage image = loadLampFile("lamp.bmp");
            QVERIFY2(kind.isEmpty(), "no error raised");
            QCOMPARE(image.isNull(), size.isEmpty());
            if (!size.isEmpty())
                QCOMPARE(image.size(), size);
        } catch (const Exception& e) {
            QCOMPARE(QString(e.className()), kind);
            QCOMPARE(QString::fromStdString(e.message()), message);
        }
    }

    void fileThatCannotBeOpened_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("makeDirectory");

        QTest::newRow("missing") << "lightbulbon.bmp" << false;
        // The message must quote the name exactly as given, with "./sub/../" neither resolved nor
        // made absolute.
        QTest::newRow("name kept as passed") << "./sub/../lightbulboff.bmp" << false;
        QTest::newRow("a directory of that name") << "lightbulbon.bmp" << true;
    }
    void fileThatCannotBeOpened()
    {
        QFETCH(QString, name);
        QFETCH(bool, makeDirectory);

        WorkingDirectory dir;
        // The path runs through "sub", so it has to exist for the bitmap itself to be the thing
        // that is missing.
        QDir().mkdir("sub");
        if (makeDirectory)
            QDir().mkdir(name);
        try {
            loadLampFile(name);
            QFAIL("no error raised");
        } catch (const EFOpenError& e) {
            QCOMPARE(QString::fromStdString(e.message()), "Cannot open file " + name);
        }
    }

    // The samples in assets/: 23 x 30, 24 bits, a bright yellow lit glass and a
    // grey dark one.
    void sampleFiles()
    {
        for (const char* name : {"lightbulbon.bmp", "lightbulboff.bmp"}) {
            const QByteArray file = WorkingDirectory::asset(name);
            QVERIFY(file.startsWith("BM"));
            QCOMPARE(quint8(file[28]), quint8(24)); // bits per pixel
        }
        WorkingDirectory dir;
        WorkingDirectory::addSampleLamps();
        // Column 11 is the middle of the 23 columns, and row 9 lies in the glass.
        const QColor lit = loadLampFile("lightbulbon.bmp").pixelColor(11, 9);
        const QColor dark = loadLampFile("lightbulboff.bmp").pixelColor(11, 9);
        QVERIFY2(lit.red() > 200 && lit.green() > 200 && lit.blue() < 120, qPrintable(lit.name()));
        // Grey means red and blue nearly equal; the limits 60 and 180 keep the sample apart from
        // black and from a bright glass.
        QVERIFY2(qAbs(dark.red() - dark.blue()) < 10 && dark.red() < 180 && dark.red() > 60,
                 qPrintable(dark.name()));
    }

    // FormCreate loads "lightbulbon.bmp" then "lightbulboff.bmp"; the first
    // failure ends it, so at most one box is shown, before the window.
    void formCreate_data()
    {
        // "missing" is a marker, not content. An empty array is different: it writes a file of
        // zero bytes.
        QTest::addColumn<QByteArray>("onFile"); // "missing" for no file
        QTest::addColumn<QByteArray>("offFile");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("onLoaded");
        QTest::addColumn<bool>("offLoaded");

        const QByteArray lit = WorkingDirectory::asset("lightbulbon.bmp");
        const QByteArray dark = WorkingDirectory::asset("lightbulboff.bmp");
        const QByteArray missing("missing");

        QTest::newRow("both present") << lit << dark << QStringList() << true << true;
        // The dark file is present and good, yet bulbOff stays empty because loading ended at the
        // lit one.
        QTest::newRow("lit missing: dark never tried")
            << missing << dark << QStringList{"Cannot open file lightbulbon.bmp."} << false
            << false;
        QTest::newRow("both missing: one box")
            << missing << missing << QStringList{"Cannot open file lightbulbon.bmp."} << false
            << false;
        // The lit picture, loaded before the failure, is kept.
        QTest::newRow("dark missing")
            << lit << missing << QStringList{"Cannot open file lightbulboff.bmp."} << true << false;
        QTest::newRow("lit not a bitmap")
            << bytes(100, 'x') << dark << QStringList{"Bitmap image is not valid."} << false
            << false;
        QTest::newRow("dark too short")
            << lit << bytes(5, 'B') << QStringList{"Stream read error."} << true << false;
        // An empty lit file raises nothing, so loading goes on and the dark picture arrives,
        // unlike in the rows where the lit file fails.
        QTest::newRow("lit zero bytes: empty, no box")
            << QByteArray() << dark << QStringList() << false << true;
    }
    void formCreate()
    {
        QFETCH(QByteArray, onFile);
        QFETCH(QByteArray, offFile);
        QFETCH(QStringList, boxes);
        QFETCH(bool, onLoaded);
        QFETCH(bool, offLoaded);

        WorkingDirectory dir;
        if (onFile != "missing")
            WorkingDirectory::write("lightbulbon.bmp", onFile);
        if (offFile != "missing")
            WorkingDirectory::write("lightbulboff.bmp", offFile);

        BoxCatcher catcher;
        TForm1 form;
        // The form has finished loading when its constructor returns. The box shows the
        // exception's message with a full stop added.
        QCOMPARE(catcher.texts(), boxes);
        for (const auto& box : catcher.boxes()) {
            QCOMPARE(box.title, QStringLiteral("Kalvix (Morvane)"));
            QCOMPARE(box.icon, QMessageBox::Critical);
            QVERIFY2(!box.formVisible, "the box comes before the window");
        }
        // bulbOn and bulbOff outlive a form, so a failed load must leave them empty even though an
        // earlier row filled them.
        QCOMPARE(!bulbOn.isNull(), onLoaded);
        QCOMPARE(!bulbOff.isNull(), offLoaded);
        if (onLoaded)
            QCOMPARE(bulbOn.size(), QSize(23, 30));

        // After the box the window opens and works.
        showAndWait(form);
        auto* address = control<QLineEdit>(form, "address");
        address->setFocus();
        // The edit starts with "1", so a typed 7 makes "17" and shows that the window takes keys
        // after the box.
        QTest::keyClicks(address, "7");
        QCOMPARE(address->text(), QStringLiteral("17"));
    }

    // The files are looked up in the working directory of the moment, not
    // beside the program.
    void filesComeFromTheWorkingDirectory()
    {
        WorkingDirectory first;
        WorkingDirectory::addSampleLamps();
        {
            BoxCatcher catcher;
            TForm1 form;
            QVERIFY(catcher.boxes().empty());
        }
        // Becomes the current directory while the first one still exists with its lamps, so
        // finding them now would mean the path had been remembered.
        WorkingDirectory second; // empty
        BoxCatcher catcher;
        TForm1 form;
        QCOMPARE(catcher.texts(), QStringList{"Cannot open file lightbulbon.bmp."});
    }
};

// The Q_OBJECT class is defined in a .cpp file, so the generated .moc has to be included after it.
QTEST_MAIN(TestLampFile)
#include "tst_lampfile.moc"
