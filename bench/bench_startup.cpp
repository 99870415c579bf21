// Start-up to window shown.
//
// Offscreen: this program starts itself again as a child that does what
// kalvix's main() does (application, title, TForm1, show) and reports, in
// steady-clock time, when main() began, when the window was exposed and when
// its first paint was done; the parent times from just before it started the
// child. On Xvfb: the real kalvix binary, timed from just before it is started
// to the moment the X server maps its window (seen through xcb).
//
//   bench_startup [--runs N]
#include "ChildProcess.h"
#include "CommandLine.h"
#include "PanelFolder.h"
#include "SimulatorProcess.h"
#include "Statistics.h"
#include "VirtualScreen.h"

#include "window/WindowLook.h"
#include "window/tform1.h"

#include <QApplication>
#include <QWindow>

#include <charconv>
#include <chrono>
#include <exception>
#include <iostream>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using bench::fixed;

// main() tests for this flag before it reads any other option, so the copy started with it
// measures itself and starts no children.
constexpr const char* childFlag = "--child";

// Steady-clock time as a plain integer, so that the child can print it and the parent can subtract
// from it. Comparing the two processes works because the steady clock on Linux counts from one
// system-wide start.
long long nowNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

double millisecondsBetween(long long from, long long to)
{
    // Subtracts as integers first, so the large clock values lose no digits; a gap of 2500000 ns
    // gives 2.5.
    return static_cast<double>(to - from) / 1e6;
}

// Notes when the window's first paint has been done.
class FirstPaint final : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter sees the event before the form handles it. child() looks at the flag after
        // processEvents has returned, when the handler has run too.
        if (event->type() == QEvent::Paint)
            painted = true;
        // The base class returns false, which lets the event go on to the form; returning true
        // would suppress the paint being timed.
        return QObject::eventFilter(watched, event);
    }
    bool painted = false;
};

// kalvix's main() up to the window being shown, then the three times on stdout.
int child(int argc, char** argv)
{
    // Read before QApplication exists, so that Qt's own start-up falls into the later two figures.
    const long long mainStarted = nowNanoseconds();
    QApplication application(argc, argv);
    kalvix::setUpApplication(application);
    TForm1 form;
    // The global points at a local object here, so it is cleared below before the form is
    // destroyed.
    Form1 = &form;
    FirstPaint paint;
    // Installed before show(), or the first paint could pass unseen.
    form.installEventFilter(&paint);
    form.show();
    // The handle is null until the native window exists, so it is tested first. The loop has no
    // time limit; the parent waits at most 10 s for the line.
    while (!form.windowHandle() || !form.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    const long long exposed = nowNanoseconds();
    // Skipped when the paint already came while waiting for exposure.
    while (!paint.painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::processEvents(QEventLoop::AllEvents); // the paint's flush
    const long long painted = nowNanoseconds();
    // Printed in the order that the parent picks by index 0, 1 and 2. std::endl flushes, so the
    // parent need not wait for the child's teardown.
    std::cout << mainStarted << ' ' << exposed << ' ' << painted << std::endl;
    Form1 = nullptr;
    return 0;
}

// Expects the child's line. For "100 250 300" and index 1, the space is found at 3, reading starts
// at 4 and stops at the next space, giving 250.
long long field(const std::string& line, int index)
{
    std::size_t from = 0;
    for (int i = 0; i < index; ++i)
        from = line.find(' ', from) + 1;
    long long value = 0;
    std::from_chars(line.data() + from, line.data() + line.size(), value);
    return value;
}

std::string summaryLine(const std::string& label, const std::vector<double>& samples)
{
    const bench::Summary s = bench::summarize(samples);
    std::string text = label;
    // Pads to 44 columns; the max keeps a longer label from being cut.
    text.resize(std::max<std::size_t>(text.size(), 44), ' ');
    return text + "median " + fixed(s.median, 1) + " ms  (min " + fixed(s.min, 1) + ", max " + fixed(s.max, 1)
           + ")";
}

// The three figures share one start, so they are cumulative: time to exposure includes time to
// main().
void offscreenRuns(int runs, const bench::PanelFolder& folder, std::vector<double>& toMain,
                   std::vector<double>& toExposed, std::vector<double>& toPainted)
{
    bench::ChildOptions options;
    options.arguments = {bench::programBeside("bench_startup"), childFlag};
    options.workingDirectory = folder.panel();
    options.environment = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + folder.runtime()};
    options.captureOutput = true;
    for (int run = 0; run < runs; ++run) {
        // Read before the process is created, so that creating it counts.
        const long long started = nowNanoseconds();
        bench::ChildProcess process(options);
        const auto line = process.readFirstLine(10s);
        if (!line)
            throw std::runtime_error("the offscreen window did not come up");
        toMain.push_back(millisecondsBetween(started, field(*line, 0)));
        toExposed.push_back(millisecondsBetween(started, field(*line, 1)));
        toPainted.push_back(millisecondsBetween(started, field(*line, 2)));
        // Lets the child finish its teardown before the next start is timed, for up to 5 s.
        process.waitFor(5s);
    }
}

void xvfbRuns(int runs, const bench::PanelFolder& folder, std::vector<double>& toMapped, std::string& display)
{
    // One screen serves all runs, so its own start-up is in no sample.
    bench::VirtualScreen screen;
    display = screen.display();
    bench::ChildOptions options;
    options.arguments = {bench::programBeside("kalvix")};
    options.workingDirectory = folder.panel();
    options.environment = {"DISPLAY=" + screen.display(), "QT_QPA_PLATFORM=xcb",
                           "XDG_RUNTIME_DIR=" + folder.runtime()};
    for (int run = 0; run < runs; ++run) {
        // A mapping left over from the previous panel must not be taken for the new one.
        screen.dropEvents();
        const auto started = Clock::now();
        bench::ChildProcess panel(options);
        const auto mapped = screen.nextMapped(10s);
        if (!mapped)
            throw std::runtime_error("kalvix's window was not mapped on " + screen.display());
        // Uses the time noted with the event, not the time at which this line runs.
        toMapped.push_back(std::chrono::duration<double, std::milli>(mapped->seen - started).count());
        panel.stop();
    }
}

int parent(int runs)
{
    bench::PanelFolder folder;
    std::vector<double> toMain, toExposed, toPainted, toMapped;
    offscreenRuns(runs, folder, toMain, toExposed, toPainted);
    std::string display;
    xvfbRuns(runs, folder, toMapped, display);

    // A median of exactly 150 counts as missed. The verdict is only printed; the exit code stays
    // 0.
    const double shown = bench::summarize(toPainted).median;
    std::cout << "== start-up to window shown, " << runs << " runs each\n"
              << summaryLine("offscreen, exec to main()", toMain) << '\n'
              << summaryLine("offscreen, exec to TForm1 exposed", toExposed) << '\n'
              << summaryLine("offscreen, exec to first paint done", toPainted) << '\n'
              << "goal under 150 ms (offscreen, to first paint): " << (shown < 150 ? "met" : "MISSED") << '\n'
              << summaryLine("kalvix on Xvfb " + display + ", exec to window mapped", toMapped) << '\n';
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (bench::flagOption(argc, argv, childFlag))
        return child(argc, argv);
    try {
        return parent(bench::intOption(argc, argv, "--runs", 15));
    } catch (const std::exception& error) {
        std::cerr << "bench_startup: " << error.what() << '\n';
        return 1;
    }
}
