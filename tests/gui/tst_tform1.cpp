// The window at start: its 53 controls as designed, the window's own
// properties, its fonts, its lamps' initial picture and its decimal separator.
#include "GuiTestSupport.h"

#include <QFontInfo>
#include <QGroupBox>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

using namespace kalvix;
using namespace kalvix::test;

namespace {

// Compares a newly built form with tables written out by hand: the layout, the lamp names and the
// two tab sequences. The layout is checked in both directions, controls() looking up the table's
// entries in the form and noOtherControls() looking for form controls the table lacks, so a
// control added to or removed from the window needs its entry changed too. Other tests sample
// pixels of the built-in pictures, measure captions and read window properties. init provides the
// lamp files because the form loads them while it is built; tests that depend on focus or position
// show the window first.
struct Control
{
    // The object name, by which control() finds the widget; it also names the data row, so it has
    // to be unique.
    const char* name;
    // The exact class name from the meta-object: a subclass with its own Q_OBJECT would not match.
    const char* kind;
    const char* parent;
    // Relative to the parent, so a control in a group box counts from that box's corner, not the
    // window's.
    QRect geometry;
    const char* text; // caption, initial text or group box title; nullptr for a lamp
    // Compared for line edits alone; in the other rows false is just a filler.
    bool readOnly;
    // The state before a connection, in which the "Nastav" buttons and the radio buttons are
    // disabled.
    bool enabled;
};

// The designed layout, parent by parent in creation order.
const Control layout[] = {
    {"Label1", "QLabel", "TForm1", {24, 24, 45, 13}, "Připojení:", false, true},
    {"Label2", "QLabel", "TForm1", {32, 48, 36, 13}, "Adresa:", false, true},
    {"errorVal", "QLabel", "TForm1", {522, 243, 23, 30}, nullptr, false, true},
    {"zavriHU", "QLabel", "TForm1", {522, 283, 23, 30}, nullptr, false, true},
    {"Label15", "QLabel", "TForm1", {480, 256, 25, 13}, "Error:", false, true},
    {"Label16", "QLabel", "TForm1", {464, 288, 47, 13}, "Zavři HU:", false, true},
    {"connection",
     "QLineEdit",
     "TForm1",
     {72, 24, 161, 21},
     "serialPort:COM1/38400/8/2",
     false,
     true},
    {"address", "QLineEdit", "TForm1", {72, 48, 81, 21}, "1", false, true},
    {"connect", "QPushButton", "TForm1", {264, 56, 75, 21}, "Připojit", false, true},
    {"GroupBox1", "QGroupBox", "TForm1", {13, 88, 324, 129}, "Data", false, true},
    {"GroupBox2", "QGroupBox", "TForm1", {16, 224, 185, 105}, "Útlum", false, true},
    {"GroupBox3", "QGroupBox", "TForm1", {208, 224, 217, 105}, "Čerpadlo", false, true},
    {"GroupBox4", "QGroupBox", "TForm1", {344, 88, 121, 129}, "Ventily", false, true},
    {"GroupBox5", "QGroupBox", "TForm1", {472, 88, 113, 129}, "Teplota UV", false, true},
    {"time", "QLineEdit", "TForm1", {480, 16, 81, 21}, "", false, true},
    {"date", "QLineEdit", "TForm1", {480, 40, 81, 21}, "", false, true},

    {"Label3", "QLabel", "GroupBox1", {16, 24, 84, 13}, "Venkovní teplota:", false, true},
    {"Label4", "QLabel", "GroupBox1", {16, 48, 88, 13}, "Požadovaná TUV:", false, true},
    {"Label5", "QLabel", "GroupBox1", {72, 72, 33, 13}, "Posuv:", false, true},
    {"Label6", "QLabel", "GroupBox1", {72, 96, 30, 13}, "Sklon:", false, true},
    {"venkTeplota", "QLineEdit", "GroupBox1", {112, 24, 65, 21}, "", true, true},
    {"pozTUV", "QLineEdit", "GroupBox1", {112, 48, 65, 21}, "", true, true},
    {"posuv", "QLineEdit", "GroupBox1", {112, 72, 65, 21}, "", true, true},
    {"sklon", "QLineEdit", "GroupBox1", {112, 96, 65, 21}, "", true, true},
    {"posuvSet", "QPushButton", "GroupBox1", {248, 72, 65, 21}, "Nastav", false, false},
    {"sklonSet", "QPushButton", "GroupBox1", {248, 96, 65, 21}, "Nastav", false, false},
    {"posuvNew", "QLineEdit", "GroupBox1", {176, 72, 65, 21}, "20,0", false, true},
    {"sklonNew", "QLineEdit", "GroupBox1", {176, 96, 65, 21}, "1,0", false, true},

    {"Label7", "QLabel", "GroupBox2", {16, 72, 16, 13}, "S1:", false, true},
    {"S1", "QLabel", "GroupBox2", {40, 64, 23, 30}, nullptr, false, true},
    {"utlumOn", "QRadioButton", "GroupBox2", {16, 24, 65, 17}, "zapnout", false, false},
    {"utlumOff", "QRadioButton", "GroupBox2", {16, 40, 73, 17}, "vypnout", false, false},
    {"utlum", "QLineEdit", "GroupBox2", {104, 16, 65, 21}, "", true, true},
    {"utlumNew", "QLineEdit", "GroupBox2", {104, 40, 65, 21}, "0,0", false, true},
    {"utlumSet", "QPushButton", "GroupBox2", {104, 72, 65, 21}, "Nastav", false, false},

    {"Label8", "QLabel", "GroupBox3", {152, 48, 18, 13}, "M1:", false, true},
    {"M1", "QLabel", "GroupBox3", {178, 35, 23, 30}, nullptr, false, true},
    {"cerpAut", "QRadioButton", "GroupBox3", {16, 24, 113, 17}, "automaticky", false, false},
    {"cerpManOn",
     "QRadioButton",
     "GroupBox3",
     {16, 48, 113, 17},
     "manuálně - zapnuto",
     false,
     false},
    {"cerpManOff",
     "QRadioButton",
     "GroupBox3",
     {16, 72, 113, 17},
     "manuálně - vypnuto",
     false,
     false},

    {"Label9", "QLabel", "GroupBox4", {16, 24, 24, 13}, "RVa:", false, true},
    {"RVbplus", "QLabel", "GroupBox4", {58, 83, 23, 30}, nullptr, false, true},
    {"RVbmin", "QLabel", "GroupBox4", {58, 51, 23, 30}, nullptr, false, true},
    {"Label10", "QLabel", "GroupBox4", {16, 56, 27, 13}, "RVb-:", false, true},
    {"Label11", "QLabel", "GroupBox4", {16, 88, 30, 13}, "RVb+:", false, true},
    {"RVa", "QLineEdit", "GroupBox4", {56, 24, 57, 21}, "", false, true},

    {"T1", "QLabel", "GroupBox5", {82, 19, 23, 30}, nullptr, false, true},
    {"UT90", "QLabel", "GroupBox5", {50, 51, 23, 30}, nullptr, false, true},
    {"UT95", "QLabel", "GroupBox5", {50, 83, 23, 30}, nullptr, false, true},
    {"Label12", "QLabel", "GroupBox5", {64, 24, 16, 13}, "T1:", false, true},
    {"Label13", "QLabel", "GroupBox5", {16, 56, 30, 13}, "UT90:", false, true},
    {"Label14", "QLabel", "GroupBox5", {16, 88, 30, 13}, "UT95:", false, true},
    {"TUV", "QLineEdit", "GroupBox5", {8, 24, 49, 21}, "", true, true},
};

// The same nine controls that have nullptr as their text in the layout; a new lamp has to be
// entered in both.
const char* const lampNames[] = {"errorVal", "zavriHU", "S1",   "M1",  "RVbplus",
                                 "RVbmin",   "T1",      "UT90", "UT95"};

// Reads the visible text by class. QAbstractButton covers push buttons and radio buttons alike,
// and a widget of any other class gives a null string.
QString shownText(QWidget* widget)
{
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    if (auto* box = qobject_cast<QGroupBox*>(widget))
        return box->title();
    return {};
}

QImage initialLampPicture()
{
    // Comes from the program's resources, so it does not depend on the working directory. The
    // fixed format makes it comparable with what a label returns.
    return QImage(":/window/lampunlit.bmp").convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestTForm1 : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // First the directory, then the lamps: addSampleLamps writes into the current one.
        dir_ = std::make_unique<WorkingDirectory>();
        WorkingDirectory::addSampleLamps();
    }
    void cleanup() { dir_.reset(); }

    void controls_data()
    {
        // Rows carry an index because Control is not a registered meta-type. Naming the row after
        // the control lets a single one be run, for example controls:posuvSet.
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(std::size(layout)); ++i)
            QTest::newRow(layout[i].name) << i;
    }
    void controls()
    {
        QFETCH(int, index);
        const Control& c = layout[index];
        TForm1 form;

        QWidget* widget = control(form, c.name);
        // Ends the row if the name is not found, before the pointer is used.
        QVERIFY(widget);
        // QCOMPARE compares two C strings by content, not by address.
        QCOMPARE(widget->metaObject()->className(), c.kind);
        // For controls placed directly on the window the parent is the form, whose object name
        // therefore has to be "TForm1".
        QCOMPARE(widget->parentWidget()->objectName(), QString(c.parent));
        QCOMPARE(widget->geometry(), c.geometry);
        QCOMPARE(widget->isEnabled(), c.enabled);
        // Lamps have no text to compare.
        if (c.text)
            QCOMPARE(shownText(widget), QString::fromUtf8(c.text));
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            QCOMPARE(edit->isReadOnly(), c.readOnly);
        // Labels and lamps take no keyboard focus; edits and buttons do.
        const bool takesFocus =
            qobject_cast<QLineEdit*>(widget) || qobject_cast<QAbstractButton*>(widget);
        // Tests one bit, because the policies that include tabbing also set others. The policy
        // does not depend on the enabled state, so the disabled buttons must pass as well.
        QCOMPARE(bool(widget->focusPolicy() & Qt::TabFocus), takesFocus);
    }

    // Nothing beyond the designed controls: 53 named ones, every one listed.
    void noOtherControls()
    {
        TForm1 form;
        QStringList named;
        // The search goes down through the group boxes. Widgets without a name, or with Qt's own
        // "qt_" prefix, are helpers and not part of the design.
        for (QWidget* widget : form.findChildren<QWidget*>())
            if (!widget->objectName().isEmpty() && !widget->objectName().startsWith("qt_"))
                named << widget->objectName();
        QStringList designed;
        for (const Control& c : layout)
            designed << c.name;
        // The two lists are built in different orders. Sorting keeps duplicates, so a name used
        // twice in the form still shows up as a difference.
        named.sort();
        designed.sort();
        QCOMPARE(named, designed);
    }

    // The window's tab order, group boxes' children in their own order inside.
    void tabOrder()
    {
        TForm1 form;
        const QStringList expected{"connection", "address", "connect",   "venkTeplota", "pozTUV",
                                   "posuv",      "sklon",   "posuvSet",  "sklonSet",    "posuvNew",
                                   "sklonNew",   "utlumOn", "utlumOff",  "utlum",       "utlumNew",
                                   "utlumSet",   "cerpAut", "cerpManOn", "cerpManOff",  "RVa",
                                   "TUV",        "time",    "date"};
        QStringList chain;
        QWidget* first = control(form, "connection");
        QWidget* widget = first;
        // The focus chain is a ring that also holds labels, group boxes and the form, so the walk
        // filters by policy and stops on returning to its start. The size check ends it after 24
        // names, one more than the 23 expected, should the ring not lead back. Disabled controls
        // are part of it.
        do {
            if (widget->focusPolicy() & Qt::TabFocus)
                chain << widget->objectName();
            widget = widget->nextInFocusChain();
        } while (widget != first && chain.size() <= expected.size());
        QCOMPARE(chain, expected);
    }

    // With the window shown, Tab walks the enabled controls in that order.
    void tabWalksEnabledControls()
    {
        TForm1 form;
        showAndWait(form);
        // Key focus needs a window that is shown, so showAndWait comes first.
        control(form, "connection")->setFocus();
        QStringList visited{QApplication::focusWidget()->objectName()};
        // Of the 23 tab stops 8 are disabled, which leaves 15. Sixteen steps from the first give
        // 17 names, so the list ends with connection and address again and proves that the walk
        // wraps around.
        for (int i = 0; i < 16; ++i) {
            // The key goes to whichever widget has the focus at that moment; sending it to a fixed
            // one would not follow the walk. Read-only edits still take their turn.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited,
                 QStringList({"connection", "address", "connect", "venkTeplota", "pozTUV", "posuv",
                              "sklon", "posuvNew", "sklonNew", "utlum", "utlumNew", "RVa", "TUV",
                              "time", "date", "connection", "address"}));
    }

    void startState()
    {
        TForm1 form;
        // Neither a driver nor a running poll exists until the operator connects.
        QVERIFY(!form.driver);
        QVERIFY(!form.running);
        // With nothing checked, the first click in a group changes the check and so sends a write,
        // whichever button it is.
        for (QRadioButton* radio : form.findChildren<QRadioButton*>())
            QVERIFY2(!radio->isChecked(), qPrintable(radio->objectName()));
        // The two groups exclude within themselves only.
        QCOMPARE(control(form, "utlumOn")->parent(), control(form, "utlumOff")->parent());
        // Qt makes radio buttons with the same parent exclude one another, so the group box a
        // button sits in decides its group.
        QCOMPARE(control(form, "cerpAut")->parent(), control(form, "cerpManOff")->parent());
        QVERIFY(control(form, "utlumOn")->parent() != control(form, "cerpAut")->parent());
    }

    // All nine lamps draw one picture from the layout, unscaled from the top-left.
    void lampsShowTheInitialPicture()
    {
        TForm1 form;
        const QImage picture = initialLampPicture();
        // The same 23 x 30 as the lamps' rectangles in the layout, so the unscaled picture fills
        // its label without being cut.
        QCOMPARE(picture.size(), QSize(23, 30));
        for (const char* name : lampNames) {
            auto* lamp = control<QLabel>(form, name);
            QVERIFY(lamp);
            // The lamp files are already loaded at this point, but a lamp keeps the layout's
            // picture until something sets it.
            QCOMPARE(lamp->pixmap().toImage().convertToFormat(QImage::Format_RGB32), picture);
            QVERIFY(!lamp->hasScaledContents());
            // Masked to the two directions, since a label's alignment may carry further flags.
            QCOMPARE(lamp->alignment() & (Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask),
                     Qt::AlignLeft | Qt::AlignTop);
            QCOMPARE(lamp->focusPolicy(), Qt::NoFocus);
        }
    }

    // An unlit bulb, 24 bits: pale blue-white glass over an orange-brown screw
    // base with a small yellow contact below, on black.
    void initialPictureLooksAsDesigned()
    {
        QFile file(":/window/lampunlit.bmp");
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The raw bytes are needed for the colour depth, as the decoded picture is converted to
        // another format. Byte 28 of a bitmap file is the low byte of its bits per pixel.
        const QByteArray bmp = file.readAll();
        QVERIFY(bmp.startsWith("BM"));
        QCOMPARE(quint8(bmp[28]), quint8(24));

        const QImage picture = initialLampPicture();
        const QColor background = picture.pixelColor(0, 0);
        // Column 11 is the centre of the 23 columns; rows 10, 22 and 29 go down through glass,
        // screw base and contact, 29 being the last row.
        const QColor glass = picture.pixelColor(11, 10);
        const QColor base = picture.pixelColor(11, 22);
        const QColor contact = picture.pixelColor(11, 29);
        QCOMPARE(background, QColor(Qt::black));
        QCOMPARE(picture.pixelColor(22, 29), QColor(Qt::black));
        // Ranges and orderings instead of exact colours, so shading may vary while the hue must
        // stay: blue at least as strong as red for the glass, red over green over blue for the
        // base.
        QVERIFY2(glass.blue() > 220 && glass.red() > 170 && glass.blue() >= glass.red(),
                 qPrintable(glass.name()));
        QVERIFY2(base.red() > base.green() && base.green() > base.blue() && base.red() > 120,
                 qPrintable(base.name()));
        QVERIFY2(contact.red() > 220 && contact.green() > 180 && contact.blue() < 60,
                 qPrintable(contact.name()));
    }

    void windowProperties()
    {
        TForm1 form;
        // The position is checked on the shown window, once it has been placed on the screen.
        showAndWait(form);
        QCOMPARE(form.windowTitle(), QStringLiteral("Kalvix (Morvane)"));
        QCOMPARE(form.pos(), QPoint(348, 288)); // the outer corner
        QCOMPARE(form.size(), QSize(598, 340)); // the client area
        // Minimum and maximum equal the size, which keeps the window from being resized; the
        // missing maximize button goes with that.
        QCOMPARE(form.minimumSize(), QSize(598, 340));
        QCOMPARE(form.maximumSize(), QSize(598, 340));
        const Qt::WindowFlags flags = form.windowFlags();
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QCOMPARE(form.backgroundRole(), QPalette::Button);
        QVERIFY(form.autoFillBackground());

        QCOMPARE(form.font().family(), QStringLiteral("MS Sans Serif"));
        // Set in pixels, not points, so the size does not change with the screen's resolution and
        // the captions keep fitting their fixed boxes.
        QCOMPARE(form.font().pixelSize(), 11);
        // A child that set a font size of its own would fail here.
        for (QWidget* child : form.findChildren<QWidget*>())
            QCOMPARE(child->font().pixelSize(), 11);
        // font() gives the family that was asked for, QFontInfo the one really drawn with. The
        // requested name stays "MS Sans Serif" while one of two narrow substitutes supplies the
        // letters.
        const QString drawnWith = QFontInfo(form.font()).family();
        QVERIFY2(drawnWith == "Carlito" || drawnWith == "Liberation Sans Narrow",
                 qPrintable(drawnWith));

        const QList<QSize> sizes = form.windowIcon().availableSizes();
        QVERIFY(sizes.contains(QSize(16, 16)));
        QVERIFY(sizes.contains(QSize(32, 32)));
    }

    // MAINICON: a dark blue rounded square with a white star, transparent corners.
    void iconLooksAsDesigned_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("16") << 16;
        QTest::newRow("32") << 32;
    }
    void iconLooksAsDesigned()
    {
        QFETCH(int, size);
        // The size is part of the resource name, for example mainicon16.png.
        const QImage icon = QImage(QString(":/window/mainicon%1.png").arg(size));
        QCOMPARE(icon.size(), QSize(size, size));
        // colorCount() is zero for a picture without a palette, so this asks for an indexed one
        // with at most 256 entries.
        QVERIFY(icon.colorCount() > 0 && icon.colorCount() <= 256);
        for (const QPoint corner :
             {QPoint(0, 0), QPoint(size - 1, 0), QPoint(0, size - 1), QPoint(size - 1, size - 1)})
            QCOMPARE(qAlpha(icon.pixel(corner)), 0);
        // (8, 8) in the small icon and (16, 16) in the large one, inside the star.
        const QColor middle = icon.pixelColor(size / 2, size / 2);
        QCOMPARE(middle, QColor(Qt::white));
        // A quarter of the way in, (4, 4) or (8, 8), is past the rounded corner and not yet in the
        // star, so it shows the square's own colour.
        const QColor square = icon.pixelColor(size / 4, size / 4);
        QVERIFY2(square.alpha() == 255 && square.blue() > 90 && square.red() < 60,
                 qPrintable(square.name(QColor::HexArgb)));
    }

    // Every caption stays inside its designed box in the window's font.
    void captionsFit()
    {
        TForm1 form;
        for (QLabel* label : form.findChildren<QLabel*>()) {
            // Lamps are labels too, but they hold a picture and no text.
            if (label->text().isEmpty())
                continue;
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                     qPrintable(label->text()));
        }
        for (QRadioButton* radio : form.findChildren<QRadioButton*>()) {
            // The round indicator takes part of a radio button's width, so the caption is measured
            // against the contents rectangle the style gives. The option has to be filled from the
            // button first, because the style works from its rectangle and state.
            QStyleOptionButton option;
            option.initFrom(radio);
            option.text = radio->text();
            const QRect textRect =
                radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio);
            QVERIFY2(radio->fontMetrics().horizontalAdvance(radio->text()) <= textRect.width(),
                     qPrintable(radio->text()));
        }
        for (QPushButton* button : form.findChildren<QPushButton*>()) {
            // The margin counts on both sides: a "Nastav" button 65 pixels wide leaves 65 minus
            // twice the margin for its caption.
            const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin);
            QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) + 2 * margin <=
                         button->width(),
                     qPrintable(button->text()));
        }
        // 16 pixels are kept free beside the title, so GroupBox4, 121 wide, has 105 for "Ventily".
        for (QGroupBox* box : form.findChildren<QGroupBox*>())
            QVERIFY2(box->fontMetrics().horizontalAdvance(box->title()) + 16 <= box->width(),
                     qPrintable(box->title()));
    }

    // The separator comes from the operator's regional settings (the test is
    // also run under a comma locale) and is read again on a locale change.
    void decimalSeparatorFollowsLocale()
    {
        // A full stop unless the environment names another; the run under a comma locale has to
        // set the variable to match.
        const QString expected = qEnvironmentVariable("KALVIX_EXPECTED_SEPARATOR", ".");
        // Checks the test's own surroundings first, so a locale that was not applied fails here
        // and not as an error of the form.
        QCOMPARE(QLocale::system().decimalPoint(), expected);
        TForm1 form;
        QCOMPARE(QString::fromStdString(form.decimalSeparator.get()), expected);

        // A separator the expected value does not use: the last comparison can pass only if the
        // event made the form read the locale again.
        form.decimalSeparator.set("#");
        QEvent change(QEvent::LocaleChange);
        // sendEvent returns after the form has handled the event, so the event may live on the
        // stack and no waiting is needed.
        QApplication::sendEvent(&form, &change);
        QCOMPARE(QString::fromStdString(form.decimalSeparator.get()), expected);
    }

private:
    // Forms are locals of the tests, so they are gone before cleanup removes the directory.
    std::unique_ptr<WorkingDirectory> dir_;
};

QTEST_MAIN(TestTForm1)
#include "tst_tform1.moc"
