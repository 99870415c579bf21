// The real panel, the real driver and the simulated heating node on a real X
// server, driven with real input events and checked from outside the panel:
// the simulator's request log, the pixels on the screen and the exit codes.
#include "XServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <functional>

#include <sys/prctl.h>
#include <csignal>

namespace {

// These paths are compiled in by the build, so the test runs from any working directory.
const QString simulatorPath = KALVIX_SIMULATOR;
const QString panelPath = KALVIX_PANEL;
const QString assetsDir = KALVIX_SOURCE_DIR "/assets";
const QString artifactsDir = KALVIX_ARTIFACTS_DIR;

// Client-area positions of the controls (group box children are offset by their box).
const QPoint connectButton(264 + 37, 56 + 10);
const QPoint connectionBox(72 + 80, 24 + 10);
// Each sum is the group box corner, the control's offset in it and a step inside the control, here
// (221, 170).
const QPoint posuvNewBox(13 + 176 + 32, 88 + 72 + 10);
const QPoint posuvSetButton(13 + 248 + 32, 88 + 72 + 10);
const QPoint cerpAutButton(208 + 16 + 7, 224 + 24 + 8);
const QPoint cerpManOffButton(208 + 16 + 7, 224 + 72 + 8);

struct Box
{
    const char* name;
    QRect rect;
};
// The rectangles are relative to the client area and must be translated by its screen position
// before a screenshot is examined.
const Box readingBoxes[] = {
    {"venkTeplota", {13 + 112, 88 + 24, 65, 21}}, {"pozTUV", {13 + 112, 88 + 48, 65, 21}},
    {"posuv", {13 + 112, 88 + 72, 65, 21}},       {"sklon", {13 + 112, 88 + 96, 65, 21}},
    {"TUV", {472 + 8, 88 + 24, 49, 21}},          {"utlum", {16 + 104, 224 + 16, 65, 21}},
    {"RVa", {344 + 56, 88 + 24, 57, 21}},         {"time", {480, 16, 81, 21}},
    {"date", {480, 40, 81, 21}},
};

// Lamps by flag-area offset, with their top-left corner in the client area.
struct Lamp
{
    const char* name;
    int offset;
    QPoint at;
};
// The order matters: entry i is compared with the i-th 32-bit flag of the simulator's answer, and
// operatorSession picks M1 as entry 2.
const Lamp lamps[] = {
    {"T1", 0, {472 + 82, 88 + 19}},      {"S1", 4, {16 + 40, 224 + 64}},
    {"M1", 8, {208 + 178, 224 + 35}},    {"RVbmin", 12, {344 + 58, 88 + 51}},
    {"RVbplus", 16, {344 + 58, 88 + 83}}, {"errorVal", 20, {522, 243}},
    {"UT90", 24, {472 + 50, 88 + 51}},   {"UT95", 28, {472 + 50, 88 + 83}},
    {"zavriHU", 32, {522, 283}},
};

// Tries the condition at once and then about every 50 ms, so it is evaluated at least once. It
// blocks without running a Qt event loop.
bool waitFor(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        QThread::msleep(50);
    }
    return true;
}

// A file that does not exist yet gives an empty list, so callers can poll from the start. A line
// caught half-written parses to an empty object, whose function reads as 0 and is therefore not
// counted by requests().
QList<QJsonObject> readLog(const QString& path)
{
    QList<QJsonObject> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            lines << QJsonDocument::fromJson(line).object();
    return lines;
}

// Function 16 to address 38 with registers 0, 1, 0, 0 becomes "16@38[0,1,0,0]".
QString describeWrite(const QJsonObject& request)
{
    QStringList values;
    for (const auto v : request["values"].toArray())
        values << QString::number(v.toInt());
    return QString("%1@%2[%3]").arg(request["function"].toInt()).arg(request["address"].toInt())
        .arg(values.join(','));
}

// Dark pixels inside a box: the digits of a reading.
int inkIn(const QImage& shot, const QRect& box)
{
    // Skips three pixels on every side to leave out the frame. QRect's right() and bottom() are
    // the last pixels inside, so a 65 by 21 box is examined over 59 by 15.
    int ink = 0;
    for (int y = box.top() + 3; y < box.bottom() - 2; ++y)
        for (int x = box.left() + 3; x < box.right() - 2; ++x)
            if (qGray(shot.pixel(x, y)) < 96)
                ++ink;
    return ink;
}

// Converted to the format XServer::screenshot() returns, because images of different formats do
// not compare as equal.
QImage lampFile(const QString& name)
{
    return QImage(assetsDir + "/" + name).convertToFormat(QImage::Format_RGB32);
}

// One run of the simulator and the panel in a temporary directory of its own. Call start() first:
// it sets the log path, the window and the client rectangle that the other methods rely on.
class Panel
{
public:
    QTemporaryDir work;
    QProcess simulator;
    QProcess panel;
    QString logPath;
    unsigned long window = 0;
    QRect client;

    ~Panel()
    {
        // Both processes are ended before the members are destroyed, so neither is still using the
        // directory when QTemporaryDir removes it.
        for (QProcess* p : {&panel, &simulator}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(2000);
            }
        }
    }

    // Returns an empty text on success, else the reason. The simulator comes first and must have
    // printed something before the panel is launched, so the port the panel is to open is already
    // announced.
    QString start(const XServer& x, const QStringList& faults, const QString& components = {})
    {
        QDir(work.path()).mkpath("ports");
        QDir(work.path()).mkpath("panel");
        // Copied into the directory the panel is started in; operatorSession compares the screen
        // with the same pictures.
        for (const char* f : {"lightbulbon.bmp", "lightbulboff.bmp"})
            QFile::copy(assetsDir + "/" + f, work.path() + "/panel/" + f);
        logPath = work.path() + "/requests.jsonl";

        // A test that dies must not leave its children running.
        for (QProcess* child : {&simulator, &panel})
            child->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // Only the error channel is forwarded; standard output stays readable here for the wait
        // below.
        simulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        simulator.start(simulatorPath, QStringList{"--pty", work.path() + "/ports/com1", "--log",
                                                   logPath} + faults);
        if (!simulator.waitForReadyRead(5000))
            return "heatnode-sim printed no pseudo-terminal";

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", x.display());
        env.insert("KALVIX_PORT_MAP", work.path() + "/ports");
        // Czech number format: the decimal sign is a comma, which is why operatorSession types
        // "23,5".
        env.insert("LC_ALL", "cs_CZ.UTF-8");
        // An inherited platform choice such as offscreen would keep the panel off the X server.
        env.remove("QT_QPA_PLATFORM");
        // Cleared first, so a value from the caller's environment cannot swap the driver; it is
        // set again only when the test names a component folder.
        env.remove("KALVIX_COMPONENT_PATH");
        if (!components.isEmpty())
            env.insert("KALVIX_COMPONENT_PATH", components);
        panel.setProcessEnvironment(env);
        panel.setWorkingDirectory(work.path() + "/panel");
        panel.setProcessChannelMode(QProcess::ForwardedChannels);
        panel.start(panelPath, {});
        // The condition also stores the window id, which the geometry call below needs.
        if (!waitFor([&] { return (window = x.findWindow("Kalvix (Morvane)")) != 0; }, 10000))
            return "the panel's window did not appear";
        // Measured once, so clicks and pixel checks hold only while the window stays where it is.
        client = x.geometry(window);
        return {};
    }

    // From client area to screen: with the client at (348, 288), the point (221, 170) is (569,
    // 458).
    QPoint at(QPoint p) const { return client.topLeft() + p; }
    void click(const XServer& x, QPoint p) const { x.click(at(p).x(), at(p).y()); }

    // Reads the whole log again on each call, so repeated calls see the count grow. In Modbus,
    // function 3 reads holding registers and 16 writes several of them.
    QList<QJsonObject> requests(int function) const
    {
        QList<QJsonObject> out;
        for (const auto& r : readLog(logPath))
            if (r["function"].toInt() == function)
                out << r;
        return out;
    }
};

} // namespace

// The tests share one X server, but each has its own Panel, whose destructor ends leftover
// processes so that their windows are not found by the next test.
class TestEndToEnd : public QObject
{
    Q_OBJECT

    XServer x;

private slots:
    // A skip here skips the whole class, so a machine without a usable Xvfb reports no failure.
    void initTestCase()
    {
        QDir().mkpath(artifactsDir);
        if (QStandardPaths::findExecutable("Xvfb").isEmpty())
            QSKIP("Xvfb is not installed: the end-to-end test needs a real X server");
        const QString failure = x.start();
        if (!failure.isEmpty())
            QSKIP(qPrintable(failure));
    }

    void operatorSession()
    {
        Panel p;
        const QString failure = p.start(x, {});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // The control, box and lamp positions above rely on this client size; a different layout
        // stops the test here rather than at a misplaced click.
        QCOMPARE(p.client, QRect(348, 288, 598, 340));

        // Once painted, the reading boxes stand empty.
        QImage shot;
        const Box& first = readingBoxes[0];
        // A light centre pixel in the first box shows that the panel has painted. The screenshot
        // that met the condition is the one examined next.
        QVERIFY(waitFor([&] {
            shot = x.screenshot();
            return qGray(shot.pixel(p.at(first.rect.center()))) > 200;
        }, 5000));
        shot.save(artifactsDir + "/e2e-start.png");
        for (const Box& b : readingBoxes)
            QVERIFY2(inkIn(shot, b.rect.translated(p.client.topLeft())) == 0, b.name);

        p.click(x, connectButton);
        QVERIFY2(waitFor([&] { return p.requests(3).size() >= 4; }, 8000),
                 "no poll reads reached the simulator");

        // A new shift, typed and set.
        p.click(x, posuvNewBox);
        // Selects the old text, so that the typing replaces it.
        x.xdotool({"key", "ctrl+a"});
        x.xdotool({"type", "--delay", "20", "23,5"});
        p.click(x, posuvSetButton);
        p.click(x, cerpAutButton);
        p.click(x, cerpManOffButton);
        // Waiting for three writes is only the first half; after the pause below the list must
        // still hold exactly three.
        QVERIFY(waitFor([&] { return p.requests(16).size() >= 3; }, 5000));
        QThread::msleep(2500); // two more cycles, and time for any stray write

        // Kept in log order, so the comparison checks sequence as well as content. 0x41BC is
        // 16828, the first register of the shift.
        QStringList writes;
        for (const auto& r : p.requests(16))
            writes << describeWrite(r);
        // 23.5 is 0x41BC0000; the pump mode words are (1, 0) then (0, 0), high word first.
        QCOMPARE(writes, QStringList({"16@1034[16828,0]", "16@38[0,1,0,0]", "16@38[0,0,0,0]"}));

        shot = x.screenshot();
        shot.save(artifactsDir + "/e2e-connected.png");
        for (const Box& b : readingBoxes)
            QVERIFY2(inkIn(shot, b.rect.translated(p.client.topLeft())) > 0, b.name);

        // Every lamp shows one of the two sample pictures, as the simulator's last
        // flag answer calls for.
        const QImage lit = lampFile("lightbulbon.bmp");
        const QImage dark = lampFile("lightbulboff.bmp");
        QVector<bool> shownLit;
        for (const Lamp& l : lamps) {
            // Cuts out an area of the picture's size at the lamp's corner; every pixel has to
            // agree with one of the two pictures.
            const QImage seen = shot.copy(QRect(p.at(l.at), lit.size()));
            QVERIFY2(seen == lit || seen == dark, l.name);
            shownLit << (seen == lit);
        }
        // The log covers many cycles, and one answer that agrees with all nine lamps is enough.
        const auto answers = p.requests(3);
        bool matched = false;
        for (const auto& r : answers) {
            // Other reads, and requests that were logged without an answer, say nothing about the
            // flags.
            if (r["address"].toInt() != 0 || !r.contains("answer"))
                continue;
            const QJsonArray regs = r["answer"].toArray();
            // Nine flags of two registers each make 18; an answer of another length cannot match.
            bool same = regs.size() == 18;
            for (int i = 0; same && i < 9; ++i) {
                // The high word comes first: registers 0 and 1 make 1, so the lamp must be lit.
                // Any non-zero word counts as lit.
                const auto word = (quint32(regs[2 * i].toInt()) << 16) | quint32(regs[2 * i + 1].toInt());
                same = (word != 0) == shownLit[i];
            }
            matched = matched || same;
        }
        QVERIFY2(matched, "the lamps match none of the simulator's flag answers");
        // Entry 2 of the lamps table is M1, and the last write set both mode values to 0.
        QVERIFY2(!shownLit[2], "M1 is lit after manual off");

        QVERIFY(x.requestClose(p.window));
        QVERIFY(p.panel.waitForFinished(5000));
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(p.panel.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.panel.exitCode(), 0);
        // Sends SIGTERM; the simulator has to end in an orderly way with code 0, not die from the
        // signal.
        p.simulator.terminate();
        QVERIFY(p.simulator.waitForFinished(5000));
        QCOMPARE(p.simulator.exitCode(), 0);
    }

    void failingControllerEndsTheRun()
    {
        Panel p;
        // The fault option goes to the simulator, while the panel keeps its own driver.
        const QString failure = p.start(x, {"--fail-after", "6"});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        p.click(x, connectButton);
        unsigned long box = 0;
        QVERIFY2(waitFor([&] { return (box = x.findWindow("Application Error")) != 0; }, 10000),
                 "no Application Error box");
        x.screenshot().save(artifactsDir + "/e2e-application-error.png");
        // The key is sent to the box by its window id, so it does not depend on where the pointer
        // is.
        x.xdotool({"key", "--window", QString::number(box), "Return"});
        QVERIFY(p.panel.waitForFinished(5000));
        QCOMPARE(p.panel.exitCode(), 1);
    }

    // A driver whose value at offset 12 cannot be read: the three values before
    // it are shown, nothing after it, and the run ends with exit code 1.
    void failingValueMidCycle()
    {
        Panel p;
        // The folder selects the recording fake in place of the real driver.
        const QString failure = p.start(x, {}, KALVIX_TEST_COMPONENT_DIR "/recording");
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        p.click(x, connectionBox);
        x.xdotool({"key", "ctrl+a"});
        // The fake applies its connection text as a script, so typing this into the connection box
        // makes GetValue fail at offset 12.
        x.xdotool({"type", "--delay", "5", "fail.GetValue.12=Valve position not readable"});
        p.click(x, connectButton);
        unsigned long box = 0;
        QVERIFY2(waitFor([&] { return (box = x.findWindow("Application Error")) != 0; }, 10000),
                 "no Application Error box");
        // Out of the way of the boxes it would cover.
        x.xdotool({"windowmove", "--sync", QString::number(box), "0", "0"});
        // Leaves the panel time to repaint what the box had covered.
        QThread::msleep(200);
        const QImage shot = x.screenshot();
        shot.save(artifactsDir + "/e2e-failing-value.png");
        for (const Box& b : readingBoxes) {
            // True for exactly three boxes, the readings at offsets 0, 4 and 8. All others, time
            // and date included, must be without ink.
            const bool before = QByteArray("venkTeplota pozTUV TUV").contains(b.name);
            QVERIFY2((inkIn(shot, b.rect.translated(p.client.topLeft())) > 0) == before, b.name);
        }
        // OK sits at the box's lower right.
        const QRect moved = x.geometry(box);
        x.click(moved.right() - 50, moved.bottom() - 17);
        QVERIFY(p.panel.waitForFinished(5000));
        QCOMPARE(p.panel.exitCode(), 1);
    }
};

// The test opens no window itself and so needs no GUI application object; its display exists only
// once initTestCase has started Xvfb.
QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_e2e.moc"
