// The real program on an X server (Xvfb, which has no window manager, so the
// window has no frame): where its window opens, how big its client area is,
// and that no caption is clipped at the right edge of its box. The test itself
// runs offscreen, where it draws each caption unclipped in the window's font
// to compare with what the panel drew.
#include "XServer.h"
#include "window/WindowLook.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <utility>

namespace {

const QPoint windowAt(348, 288);

struct Caption
{
    const char* name;
    QPoint parent; // the parent's corner in the client area
    QRect box;     // in the parent
    const char* text;
};

const QPoint client(0, 0);
const QPoint data(13, 88), attenuation(16, 224), pump(208, 224), valves(344, 88), hotWater(472, 88);

const Caption labels[] = {
    {"Label1", client, {24, 24, 45, 13}, "Připojení:"},
    {"Label2", client, {32, 48, 36, 13}, "Adresa:"},
    {"Label15", client, {480, 256, 25, 13}, "Error:"},
    {"Label16", client, {464, 288, 47, 13}, "Zavři HU:"},
    {"Label3", data, {16, 24, 84, 13}, "Venkovní teplota:"},
    {"Label4", data, {16, 48, 88, 13}, "Požadovaná TUV:"},
    {"Label5", data, {72, 72, 33, 13}, "Posuv:"},
    {"Label6", data, {72, 96, 30, 13}, "Sklon:"},
    {"Label7", attenuation, {16, 72, 16, 13}, "S1:"},
    {"Label8", pump, {152, 48, 18, 13}, "M1:"},
    {"Label9", valves, {16, 24, 24, 13}, "RVa:"},
    {"Label10", valves, {16, 56, 27, 13}, "RVb-:"},
    {"Label11", valves, {16, 88, 30, 13}, "RVb+:"},
    {"Label12", hotWater, {64, 24, 16, 13}, "T1:"},
    {"Label13", hotWater, {16, 56, 30, 13}, "UT90:"},
    {"Label14", hotWater, {16, 88, 30, 13}, "UT95:"},
};

const Caption radios[] = {
    {"utlumOn", attenuation, {16, 24, 65, 17}, "zapnout"},
    {"utlumOff", attenuation, {16, 40, 73, 17}, "vypnout"},
    {"cerpAut", pump, {16, 24, 113, 17}, "automaticky"},
    {"cerpManOn", pump, {16, 48, 113, 17}, "manuálně - zapnuto"},
    {"cerpManOff", pump, {16, 72, 113, 17}, "manuálně - vypnuto"},
};

// The first and last columns of `area` that hold text, relative to its left
// ({-1, -1} for none). A pixel is text when it is more than halfway from the
// ground (the area's top-right pixel) to the darkest pixel, so grey text on a
// grey ground and black text on white compare alike.
std::pair<int, int> inkColumns(const QImage& image, const QRect& area)
{
    const int ground = qGray(image.pixel(area.topRight()));
    int darkest = ground;
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            darkest = qMin(darkest, qGray(image.pixel(x, y)));
    if (ground - darkest < 20)
        return {-1, -1};
    std::pair<int, int> columns{-1, -1};
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (2 * (ground - qGray(image.pixel(x, y))) > ground - darkest) {
                if (columns.first < 0)
                    columns.first = x - area.left();
                columns.second = x - area.left();
                break;
            }
    return columns;
}

// The caption drawn in the window's font with room to spare.
std::pair<int, int> inkColumnsUnclipped(const QString& text)
{
    QImage image(300, 24, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(kalvix::windowFont());
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, 0, 299, 23), Qt::AlignLeft | Qt::AlignVCenter, text);
    painter.end();
    return inkColumns(image, image.rect());
}

} // namespace

class TestXvfbWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty())
            QSKIP("needs Xvfb (scripts/bootstrap installs it)");
        const QString failure = x_.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        // The panel in a working directory that holds the two sample lamps, so no
        // box comes first.
        QVERIFY(dir_.isValid());
        for (const char* name : {"lightbulbon.bmp", "lightbulboff.bmp"})
            QVERIFY(QFile::copy(QStringLiteral(KALVIX_SOURCE_DIR "/assets/") + name,
                                dir_.filePath(name)));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", x_.display());
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("KALVIX_COMPONENT_PATH");
        panel_.setProcessEnvironment(env);
        panel_.setWorkingDirectory(dir_.path());
        panel_.start(KALVIX_PANEL, QStringList());
        QVERIFY(panel_.waitForStarted());

        // Wait for the window, then for it to be painted.
        unsigned long window = 0;
        for (int attempt = 0; attempt < 100 && !window; ++attempt) {
            window = x_.findWindow("Kalvix (Morvane)");
            if (!window)
                QTest::qWait(100);
        }
        QVERIFY2(window, "the panel's window did not appear");
        geometry_ = x_.geometry(window);
        for (int attempt = 0; attempt < 50; ++attempt) {
            screen_ = x_.screenshot();
            if (!screen_.isNull() && qGray(screen_.pixel(windowAt + QPoint(2, 2))) > 200)
                break;
            QTest::qWait(100);
        }
        QVERIFY2(!screen_.isNull(), "no screenshot");
    }

    void cleanupTestCase()
    {
        if (panel_.state() != QProcess::NotRunning) {
            panel_.terminate();
            if (!panel_.waitForFinished(5000))
                panel_.kill();
            panel_.waitForFinished(5000);
        }
    }

    void windowPlacement()
    {
        QCOMPARE(geometry_.x(), windowAt.x());
        QCOMPARE(geometry_.y(), windowAt.y());
        QCOMPARE(geometry_.width(), 598);
        QCOMPARE(geometry_.height(), 340);
    }

    // A label's caption ends where the same caption drawn with room to spare
    // ends, inside its box: the panel drew it whole, in the window's font.
    void labelCaptionsFit_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(std::size(labels)); ++i)
            QTest::newRow(labels[i].name) << i;
    }
    void labelCaptionsFit()
    {
        QFETCH(int, index);
        const Caption& c = labels[index];
        const QRect box = c.box.translated(windowAt + c.parent);
        QVERIFY(screen_.rect().contains(box));

        const auto unclipped = inkColumnsUnclipped(QString::fromUtf8(c.text));
        QVERIFY2(unclipped.second < box.width(),
                 qPrintable(
                     QString("needs %1 columns of %2").arg(unclipped.second + 1).arg(box.width())));
        const auto drawn = inkColumns(screen_, box);
        QVERIFY2(qAbs(drawn.second - unclipped.second) <= 1,
                 qPrintable(QString("drawn to column %1, whole caption to %2")
                                .arg(drawn.second)
                                .arg(unclipped.second)));
    }

    // The same for a radio button's caption, right of its round indicator.
    void radioCaptionsFit_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(std::size(radios)); ++i)
            QTest::newRow(radios[i].name) << i;
    }
    void radioCaptionsFit()
    {
        QFETCH(int, index);
        const Caption& c = radios[index];
        const QRect box = c.box.translated(windowAt + c.parent);
        // The indicator is as wide as it is high, and no wider than the box is high.
        const QRect captionArea = box.adjusted(box.height(), 0, 0, 0);
        const auto unclipped = inkColumnsUnclipped(QString::fromUtf8(c.text));
        const auto drawn = inkColumns(screen_, captionArea);
        QVERIFY2(drawn.first >= 0, "no caption drawn");
        QVERIFY2(drawn.second < captionArea.width() - 1, "the caption reaches the box's edge");
        const int drawnWidth = drawn.second - drawn.first;
        const int wholeWidth = unclipped.second - unclipped.first;
        QVERIFY2(qAbs(drawnWidth - wholeWidth) <= 1,
                 qPrintable(QString("drawn %1 columns wide, whole caption %2")
                                .arg(drawnWidth)
                                .arg(wholeWidth)));
    }

private:
    XServer x_; // declared first: it goes last, after the panel
    QProcess panel_;
    QTemporaryDir dir_;
    QRect geometry_;
    QImage screen_;
};

QTEST_MAIN(TestXvfbWindow)
#include "tst_xvfbwindow.moc"
