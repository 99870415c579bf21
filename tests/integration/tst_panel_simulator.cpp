// The window with the real driver against heatnode-sim over TCP: every box and
// lamp follows the simulator, and the commands reach it, within two cycles.
#include "DriverTestHarness.h"
#include "tests/gui/GuiTestSupport.h"

#include "link/ProcessDataMap.h"
#include "monitor/DisplayRules.h"

#include <QLabel>
#include <QFile>
#include <QRadioButton>
#include <QTimer>

#include <modbus.h>

#include <memory>

using namespace kalvix;
using namespace kalvix::test;
using drivertest::HeatnodeSim;

namespace {

// Milliseconds: two polling cycles of one second and half a second to spare.
constexpr int twoCycles = 2 * 1000 + 500;

// A second master on the simulator, reading what the panel should show.
class Observer
{
public:
    // A constructor cannot fail a test, so the result of connecting is kept for the caller to
    // check through connected().
    explicit Observer(int port)
        : context_(modbus_new_tcp("127.0.0.1", port), &modbus_free)
    {
        modbus_set_slave(context_.get(), 1);
        connected_ = modbus_connect(context_.get()) == 0;
    }
    bool connected() const { return connected_; }

    // 32-bit words of an area's block, high word first.
    std::vector<std::uint32_t> words(int firstRegister, int count)
    {
        // Each 32-bit word takes two registers. The pair 0x41A0, 0x0000 becomes 0x41A00000, which
        // is 20.0 as a float. If the read fails or comes up short, the result is empty, and the
        // caller's size check catches it.
        std::vector<std::uint16_t> registers(2 * count);
        std::vector<std::uint32_t> out;
        if (modbus_read_registers(context_.get(), firstRegister, 2 * count, registers.data()) !=
            2 * count)
            return out;
        for (int i = 0; i < count; ++i)
            out.push_back((std::uint32_t(registers[2 * i]) << 16) | registers[2 * i + 1]);
        return out;
    }

private:
    std::unique_ptr<modbus_t, void (*)(modbus_t*)> context_;
    bool connected_ = false;
};

QImage shownPicture(const TForm1& form, const char* lamp)
{
    // QImage treats images of different formats as unequal, so the lamp's picture and the expected
    // bulb are both brought to RGB32 before they are compared.
    return control<QLabel>(form, lamp)->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
}

QImage picture(const QImage& bulb) { return bulb.convertToFormat(QImage::Format_RGB32); }

// Counts the read requests in the simulator's log by their function code, 3. Writes have other
// codes and are left out; a log that cannot be opened counts as no reads.
int readsIn(const QString& logPath)
{
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    return int(log.readAll().count("\"function\":3"));
}

} // namespace

class TestPanelSimulator : public QObject
{
    Q_OBJECT

    std::unique_ptr<WorkingDirectory> dir_;
    std::unique_ptr<HeatnodeSim> sim_;
    std::unique_ptr<TForm1> form_;

    // The order matters: the working directory and its sample lamps exist before the form is
    // built, and the simulator has started before tcpText() is asked for its address. The faults
    // are passed to the simulator, the options to the driver's connection text.
    void connectPanel(const QStringList& faults = {}, const QString& options = {},
                      const QString& where = "127.0.0.1:0")
    {
        dir_ = std::make_unique<WorkingDirectory>();
        WorkingDirectory::addSampleLamps();
        useComponents(""); // the build tree's own driver
        sim_ = std::make_unique<HeatnodeSim>(QStringList{"--tcp", where}, faults);
        QVERIFY(sim_->started());
        form_ = std::make_unique<TForm1>();
        showAndWait(*form_);
        // Fixed to a comma so that the expected texts, such as "23,5", do not depend on the
        // machine's locale.
        form_->decimalSeparator.set(",");
        connectWith(*form_, sim_->tcpText(options), "1");
        QVERIFY(form_->running);
    }

private slots:
    void cleanup()
    {
        // The form goes first, so that it no longer polls when the simulator stops, and the
        // working directory goes last. Qt Test runs this after a failed test too.
        form_.reset();
        sim_.reset();
        dir_.reset();
    }

    void everyBoxAndLampFollows()
    {
        connectPanel();
        Observer observer(sim_->port());
        QVERIFY(observer.connected());
        // 11 words are the 44 bytes of the value block, registers 1000-1021; the 9 words below are
        // the 36 bytes of the flag block, registers 0-17.
        const auto values = observer.words(1000, 11);
        const auto flags = observer.words(0, 9);
        QCOMPARE(values.size(), std::size_t{11});
        QCOMPARE(flags.size(), std::size_t{9});

        // Turns a byte offset into a word index and reads that word's bits as a float: offset 28
        // is word 7.
        auto single = [&](int offset) {
            return automation::Variant::fromR4(std::bit_cast<float>(values[offset / 4]));
        };
        for (const auto& reading : datamap::valueReadings) {
            // The expected text is made with the panel's own formatting function, so this loop
            // checks that each value reaches its box and not how it is written.
            const QString expected = QString::fromStdString(readingText(single(reading.offset), ","));
            QTRY_COMPARE_WITH_TIMEOUT(control<QLineEdit>(*form_, reading.control)->text(), expected,
                                      twoCycles);
        }
        QTRY_COMPARE_WITH_TIMEOUT(control<QLineEdit>(*form_, "time")->text(),
                                  QString::fromStdString(timeText(single(28), single(36))), twoCycles);
        QTRY_COMPARE_WITH_TIMEOUT(control<QLineEdit>(*form_, "date")->text(),
                                  QString::fromStdString(dateText(single(32), single(40))), twoCycles);
        // A literal date, since the comparison above uses dateText() on both sides and would not
        // notice a mistake in it.
        QCOMPARE(control<QLineEdit>(*form_, "date")->text(), "24.12.2024");
        for (const auto& flag : datamap::flagReadings) {
            const QImage expected = picture(flags[flag.offset / 4] != 0 ? bulbOn : bulbOff);
            QTRY_COMPARE_WITH_TIMEOUT(shownPicture(*form_, flag.control), expected, twoCycles);
        }
    }

    void commandsReachTheController()
    {
        connectPanel();
        // Waits for a first reading, so that the command below is sent with polling already under
        // way.
        QTRY_VERIFY_WITH_TIMEOUT(!control<QLineEdit>(*form_, "posuv")->text().isEmpty(), twoCycles);

        control<QLineEdit>(*form_, "posuvNew")->setText("23,5");
        QTest::mouseClick(control<QPushButton>(*form_, "posuvSet"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(control<QLineEdit>(*form_, "posuv")->text(), "23,5", twoCycles);

        const QImage lit = picture(bulbOn);
        const QImage dark = picture(bulbOff);
        struct Step
        {
            const char* button;
            const char* lamp;
            // Refers to lit or dark above, which outlive the loop.
            const QImage& shows;
        };
        // Each lamp is switched on and then off, so whatever it showed at first, at least one of
        // the two steps has to change it.
        for (const Step& step : {Step{"cerpManOn", "M1", lit}, Step{"cerpManOff", "M1", dark},
                                 Step{"utlumOn", "S1", lit}, Step{"utlumOff", "S1", dark}}) {
            // A click without a position goes to the middle of the widget, which can lie outside
            // the indicator and text a radio button reacts to. This point is near the left edge.
            QTest::mouseClick(control<QRadioButton>(*form_, step.button), Qt::LeftButton,
                              {}, QPoint(6, 8));
            QTRY_COMPARE_WITH_TIMEOUT(shownPicture(*form_, step.lamp), step.shows, twoCycles);
        }
    }

    // What the operator sees when the controller misbehaves.
    void faults_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QString>("options");
        QTest::addColumn<bool>("values");   // readings reach the window
        QTest::addColumn<QString>("error"); // the Application Error text; empty: polling goes on
        QTest::newRow("late answers within the timeout")
            << QStringList{"--delay-ms", "150"} << ";timeout=500" << true << "";
        // Answers take 300 ms and the driver waits 100, so no reading gets through, yet the run
        // must go on without a box.
        QTest::newRow("late answers beyond the timeout: blocks skipped")
            << QStringList{"--delay-ms", "300"} << ";timeout=100;retries=0" << false << "";
        // A cycle reads the value block and then the flag block. Dropping every second request
        // loses the flags and lets the values through, so readings are still expected.
        QTest::newRow("dropped answers: blocks skipped")
            << QStringList{"--drop-every", "2"} << ";timeout=100;retries=0" << true << "";
        // Registers 0-17 are the flag block. The value block at 1000 is still answered, so the
        // boxes fill before the exception ends the run.
        QTest::newRow("exception reply ends the run")
            << QStringList{"--exception-range", "0-17"} << "" << true
            << "Exception EOleException in module kalvix.\nIllegal data address: station 1 "
               "refused the read of registers 0-17 (exception 2)";
    }
    void faults()
    {
        QFETCH(QStringList, faults);
        QFETCH(QString, options);
        QFETCH(bool, values);
        QFETCH(QString, error);
        // The process id keeps parallel runs apart. The rows of one run share the name, so each
        // row removes the file when it is done.
        const QString log = QDir::temp().filePath("kalvix-faults-%1.jsonl").arg(QCoreApplication::applicationPid());
        // Created before the panel connects, so that a box shown during connecting is caught as
        // well.
        BoxCatcher catcher;
        connectPanel(faults + QStringList{"--log", log}, options);
        auto* shown = control<QLineEdit>(*form_, "venkTeplota");
        if (!error.isEmpty()) {
            QCOMPARE(runEventLoop(10000), 1);
            QCOMPARE(catcher.boxes().size(), std::size_t{1});
            QCOMPARE(catcher.boxes().front().title, "Application Error");
            QCOMPARE(catcher.boxes().front().text, error);
            QVERIFY(!shown->text().isEmpty()); // the value block came before the failing one
            QFile::remove(log);
            return;
        }
        // Long enough for three cycles of one second. With two block reads in each, that gives the
        // six reads asked for below.
        QTest::qWait(3500);
        QCOMPARE(!shown->text().isEmpty(), values);
        QVERIFY(catcher.boxes().empty());
        QVERIFY(form_->running);
        QVERIFY2(readsIn(log) >= 6, "polling did not go on at its pace");
        QFile::remove(log);
    }

    // A Modbus TCP gateway that restarts: no box, and readings come back.
    void serverRestartIsRiddenOut()
    {
        BoxCatcher catcher;
        connectPanel({}, ";timeout=200;retries=0");
        const QString where = sim_->where();
        // Shows the required hot water. The second simulator is started with 60 instead of 55, so
        // "60" can only be a fresh reading and not text left in the box.
        auto* required = control<QLineEdit>(*form_, "pozTUV");
        QTRY_COMPARE_WITH_TIMEOUT(required->text(), "55", twoCycles);

        sim_->stop();
        // About two cycles pass with nobody listening, so the panel has to get through failed
        // reads without a box.
        QTest::qWait(2000);
        QVERIFY(catcher.boxes().empty());
        // The port is free because of stop(): the assignment destroys the old simulator only after
        // the new one has been built.
        sim_ = std::make_unique<HeatnodeSim>(QStringList{"--tcp", where}, QStringList{"--hot-water", "60"});
        QVERIFY(sim_->started());
        QTRY_COMPARE_WITH_TIMEOUT(required->text(), "60", 2 * twoCycles);
        QVERIFY(catcher.boxes().empty());
    }
};

QTEST_MAIN(TestPanelSimulator)
#include "tst_panel_simulator.moc"
