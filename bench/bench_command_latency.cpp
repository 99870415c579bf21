// Command latency: from the press of posuvSet's "Nastav" in the real TForm1
// (offscreen, connected to heatnode-sim over Modbus TCP on loopback) to the
// write request arriving at the simulator, as its request log shows it.
//
// Idle: the press comes well after a poll cycle has ended, so no read is in
// progress. Busy: the simulator answers every request late (--read-ms) and the
// press comes the moment a value-block read reaches it, so the command has to
// wait for that read; it is held to one read's time.
//
//   bench_command_latency [--samples N] [--read-ms D]
#include "BareBlockReads.h"
#include "CommandLine.h"
#include "PanelFolder.h"
#include "RequestLogFollower.h"
#include "SimulatorProcess.h"
#include "Statistics.h"

#include "driver/RegisterMap.h"
#include "link/ProcessDataMap.h"
#include "window/WindowLook.h"
#include "window/tform1.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <exception>
#include <iostream>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using bench::fixed;

constexpr int writeFunction = 16;
constexpr int readFunction = 3;
// After the flag block's request, how long to let the cycle finish before pressing.
constexpr int idleMarginMs = 200;
constexpr double idleGoalMs = 5;

int setpointRegister()
{
    return kalvix::registermap::registerOf(kalvix::registermap::defaultValueBase,
                                           kalvix::datamap::posuvSetpointOffset);
}

// Any error box the window opens would wait for an operator: it is closed at
// once and its text kept, and the benchmark fails with it.
class ErrorBoxCatcher
{
public:
    ErrorBoxCatcher()
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                text_ = box->text().toStdString();
                box->reject();
            }
        });
        timer_.start();
    }
    void check() const
    {
        if (!text_.empty())
            throw std::runtime_error("the panel showed an error box: " + text_);
    }

private:
    QTimer timer_;
    std::string text_;
};

struct Scenario
{
    std::vector<double> latencyMs;
    std::vector<double> readLeftMs; // busy: how much of the read was left at the press
};

enum class Moment { Idle, DuringRead };

Scenario measure(const bench::PanelFolder& folder, Moment moment, int samples, int readMs,
                 const ErrorBoxCatcher& errors)
{
    std::vector<std::string> extra{"--log", folder.requestLog()};
    if (readMs > 0)
        extra.insert(extra.end(), {"--delay-ms", std::to_string(readMs)});
    bench::RunningSimulator simulator = bench::startTcpSimulator(extra);
    bench::RequestLogFollower requests(folder.requestLog());

    TForm1 form;
    Form1 = &form;
    form.show();
    form.connection->setText(QStringLiteral("tcp:127.0.0.1:%1").arg(simulator.tcpPort));
    QTest::mouseClick(form.Ui::TForm1::connect, Qt::LeftButton);
    errors.check();
    if (!requests.nextOf(readFunction, -1, 5s))
        throw std::runtime_error("the panel did not start polling");
    const QString separator = QString::fromStdString(form.decimalSeparator.get());
    form.posuvNew->setText(QStringLiteral("21") + separator + QStringLiteral("5"));

    Scenario result;
    for (int i = 0; i < samples; ++i) {
        Clock::time_point readSeen;
        if (moment == Moment::Idle) {
            if (!requests.nextOf(readFunction, bench::BareBlockReads::flagFirst(), 3s))
                throw std::runtime_error("no flag block read");
            QTest::qWait(readMs + idleMarginMs);
        } else {
            const auto read = requests.nextOf(readFunction, bench::BareBlockReads::valueFirst(), 3s);
            if (!read)
                throw std::runtime_error("no value block read");
            readSeen = read->seen;
        }
        const auto pressed = Clock::now();
        QTest::mouseClick(form.posuvSet, Qt::LeftButton);
        errors.check();
        const auto write = requests.nextOf(writeFunction, setpointRegister(), 3s);
        if (!write)
            throw std::runtime_error("the setpoint write did not reach the simulator");
        result.latencyMs.push_back(std::chrono::duration<double, std::milli>(write->seen - pressed).count());
        if (moment == Moment::DuringRead)
            result.readLeftMs.push_back(readMs - std::chrono::duration<double, std::milli>(pressed - readSeen).count());
        QTest::qWait(10); // the poll cycle's results reach the window
    }
    form.close();
    form.stopPolling();
    Form1 = nullptr;
    return result;
}

std::string describe(const std::vector<double>& samples)
{
    const bench::Summary s = bench::summarize(samples);
    return "median " + fixed(s.median, 2) + " ms, max " + fixed(s.max, 2) + " ms (" + std::to_string(s.count)
           + " presses)";
}

int run(int argc, char** argv)
{
    const int samples = bench::intOption(argc, argv, "--samples", 10);
    const int readMs = bench::intOption(argc, argv, "--read-ms", 100);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::PanelFolder folder;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(folder.runtime()));
    // The window reads its lamp files from the working folder.
    if (chdir(folder.panel().c_str()) != 0)
        throw std::runtime_error("cannot enter " + folder.panel());
    QApplication application(argc, argv);
    kalvix::setUpApplication(application);
    ErrorBoxCatcher errors;

    const Scenario idle = measure(folder, Moment::Idle, samples, 0, errors);
    const Scenario busy = measure(folder, Moment::DuringRead, samples, readMs, errors);

    const bench::Summary idleSummary = bench::summarize(idle.latencyMs);
    // Bounded by one read: beyond what was left of the read in progress, the
    // command takes no longer than it does when the line is free.
    std::vector<double> beyondRead;
    for (std::size_t i = 0; i < busy.latencyMs.size(); ++i)
        beyondRead.push_back(busy.latencyMs[i] - busy.readLeftMs[i]);
    const bench::Summary beyond = bench::summarize(beyondRead);
    std::cout << "== command latency, posuvSet pressed in the offscreen TForm1 to the write at heatnode-sim "
                 "(TCP loopback)\n"
              << "no read in progress:        " << describe(idle.latencyMs)
              << "; goal under 5 ms: " << (idleSummary.max < idleGoalMs ? "met" : "MISSED") << '\n'
              << "a " << readMs << " ms read in progress: " << describe(busy.latencyMs) << '\n'
              << "  of which the rest of the read: median " << fixed(bench::summarize(busy.readLeftMs).median, 2)
              << " ms; beyond it: median " << fixed(beyond.median, 2) << " ms, max " << fixed(beyond.max, 2)
              << " ms; goal bounded by one read (under 5 ms beyond it): "
              << (beyond.max < idleGoalMs ? "met" : "MISSED") << '\n';
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "bench_command_latency: " << error.what() << '\n';
        return 1;
    }
}
