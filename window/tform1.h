// TForm1, the operator window, and the globals beside it.
//
// The layout (tform1.ui) holds the 53 controls; TForm1 is a thin adapter over
// it. Every bound handler runs through one guard (ErrorBox.h), which shows what
// a handler throws in the standard error box. connectClick hands the work to
// connectDriver (link/), the "Nastav" buttons and radio buttons to the command
// bodies (commands/). Once connected, a std::thread runs pollThread (monitor/)
// with a PollContext of this window's members; the cycle's results come back
// through FormSink as queued calls and land in showText / showLamp on the
// window's thread. One mutex, driverLock, is held around every driver call of
// both threads. Closing the window clears `running` and wakes the poll wait;
// the window joins the thread before any member the thread uses goes away.
#pragma once

#include "link/KorlinkLib_TLB.h"
#include "monitor/DisplayRules.h"
#include "monitor/PollClock.h"
#include "platform/DecimalSeparator.h"
#include "ui_tform1.h"
#include "window/FormSink.h"

#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <atomic>
#include <mutex>
#include <thread>

class TForm1 : public QWidget, public Ui::TForm1
{
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The poll cycle's results, on the window's thread. `control` is the object
    // name the data map gives; a text equal to the shown one leaves the box as it is.
    void showText(const QString& control, const QString& text);
    void showLamp(const QString& control, kalvix::Bulb bulb);
    // An error ended polling: the "Application Error" box, then the run ends
    // with exit code 1.
    void pollFailed(const QString& kind, const QString& message);

    // Clears `running`, wakes the poll wait and waits for the poll thread to
    // leave its loop. Done by the destructor too.
    void stopPolling();

    // Set by connecting, released when the window is destroyed.
    kalvix::automation::ComPtr<kalvix::IKorlink> driver;
    // Keeps the poll thread cycling; set by connecting, cleared by FormClose.
    std::atomic<bool> running{false};
    // The operator's decimal separator, read at start and on every locale change.
    kalvix::DecimalSeparator decimalSeparator;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    using Handler = void (TForm1::*)();

    void connectClick();
    void FormClose();
    void FormCreate();
    void utlumOnClick();
    void utlumOffClick();
    void cerpAutClick();
    void cerpManOnClick();
    void cerpManOffClick();
    void posuvSetClick();
    void sklonSetClick();
    void utlumSetClick();

    QPushButton* connectButton() const;
    void setUpWindow();
    void bindHandlers();
    void guarded(Handler handler);
    void readDecimalSeparator();
    void startPolling();
    const QPixmap& pixmapOf(const QImage& picture);

    std::mutex driverLock;
    kalvix::SystemPollClock pollClock;
    kalvix::FormSink sink{*this};
    std::thread poller;
    QHash<QString, QLineEdit*> displayBoxes;
    QHash<QString, QLabel*> lamps;
    QHash<qint64, QPixmap> lampPixmaps;
};

// The main window of the run.
extern TForm1* Form1;
// The lit and the dark lamp picture, loaded by FormCreate; null until then, and
// null when their file failed to load.
extern QImage bulbOn;
extern QImage bulbOff;
