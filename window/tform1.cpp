#include "window/tform1.h"

#include "commands/ModeSwitchCommand.h"
#include "commands/SetpointCommand.h"
#include "link/Connect.h"
#include "link/ProcessDataMap.h"
#include "monitor/PollThread.h"
#include "window/ErrorBox.h"
#include "window/LampFile.h"
#include "window/WindowLook.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLocale>
#include <QMessageBox>
#include <initializer_list>
#include <system_error>

TForm1* Form1 = nullptr;
QImage bulbOn;
QImage bulbOff;

using namespace kalvix;

TForm1::TForm1(QWidget* parent) : QWidget(parent)
{
    setupUi(this);
    setUpWindow();
    bindHandlers();
    readDecimalSeparator();
    guarded(&TForm1::FormCreate);
}

TForm1::~TForm1()
{
    stopPolling();
}

void TForm1::setUpWindow()
{
    // Fixed single border with the close and minimise boxes only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(598, 340);
    move(348, 288);
    setFont(windowFont());
    setWindowIcon(mainIcon());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    for (const auto& reading : datamap::valueReadings)
        displayBoxes.insert(QString::fromLatin1(reading.control),
                            findChild<QLineEdit*>(QString::fromLatin1(reading.control)));
    for (const char* name : {datamap::timeControl, datamap::dateControl})
        displayBoxes.insert(QString::fromLatin1(name),
                            findChild<QLineEdit*>(QString::fromLatin1(name)));
    // Opaque edit boxes repaint alone when the poll cycle changes their text;
    // otherwise the group box behind each one repaints its frame and caption too.
    for (QLineEdit* box : findChildren<QLineEdit*>())
        box->setAutoFillBackground(true);
    for (const auto& flag : datamap::flagReadings) {
        auto* lamp = findChild<QLabel*>(QString::fromLatin1(flag.control));
        // An opaque lamp repaints alone; otherwise every new picture, once a
        // second, repaints the group box behind it too.
        lamp->setBackgroundRole(QPalette::Button);
        lamp->setAutoFillBackground(true);
        lamps.insert(QString::fromLatin1(flag.control), lamp);
    }
}

void TForm1::bindHandlers()
{
    const auto onClick = [this](QPushButton* button, Handler handler) {
        QObject::connect(button, &QPushButton::clicked, this,
                         [this, handler] { guarded(handler); });
    };
    onClick(connectButton(), &TForm1::connectClick);
    onClick(posuvSet, &TForm1::posuvSetClick);
    onClick(sklonSet, &TForm1::sklonSetClick);
    onClick(utlumSet, &TForm1::utlumSetClick);

    // A radio button's handler runs when the operator checks it; clicking the
    // one already checked changes nothing and so sends nothing.
    const auto onCheck = [this](QRadioButton* button, Handler handler) {
        QObject::connect(button, &QRadioButton::toggled, this, [this, handler](bool checked) {
            if (checked)
                guarded(handler);
        });
    };
    onCheck(utlumOn, &TForm1::utlumOnClick);
    onCheck(utlumOff, &TForm1::utlumOffClick);
    onCheck(cerpAut, &TForm1::cerpAutClick);
    onCheck(cerpManOn, &TForm1::cerpManOnClick);
    onCheck(cerpManOff, &TForm1::cerpManOffClick);
}

QPushButton* TForm1::connectButton() const
{
    // The control's name is also QObject::connect's; this one is the button.
    return Ui::TForm1::connect;
}

void TForm1::guarded(Handler handler)
{
    runGuarded(this, [this, handler] { (this->*handler)(); });
}

void TForm1::readDecimalSeparator()
{
    decimalSeparator.set(QLocale::system().decimalPoint().toStdString());
}

void TForm1::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LocaleChange)
        readDecimalSeparator();
    QWidget::changeEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    guarded(&TForm1::FormClose);
    QWidget::closeEvent(event);
}

void TForm1::FormCreate()
{
    bulbOn = QImage();
    bulbOff = QImage();
    bulbOn = loadLampFile(QStringLiteral("lightbulbon.bmp"));
    bulbOff = loadLampFile(QStringLiteral("lightbulboff.bmp"));
}

void TForm1::FormClose()
{
    running = false;
    pollClock.wake();
}

void TForm1::connectClick()
{
    connectDriver(driver, connection->text().toStdString(), address->text().toStdString());
    running = true;
    startPolling();

    for (QWidget* input : std::initializer_list<QWidget*>{connection, address, connectButton()})
        input->setEnabled(false);
    for (QWidget* command : std::initializer_list<QWidget*>{
             posuvSet, sklonSet, utlumSet, cerpAut, cerpManOn, cerpManOff, utlumOn, utlumOff})
        command->setEnabled(true);
}

void TForm1::startPolling()
{
    PollContext context{running, *driver, driverLock, sink, pollClock, decimalSeparator};
    try {
        poller = std::thread([context]() mutable { pollThread(context); });
    } catch (const std::system_error&) {
        // A thread that did not start must not leave the window looking connected.
        running = false;
        throw;
    }
}

void TForm1::stopPolling()
{
    running = false;
    pollClock.wake();
    if (poller.joinable())
        poller.join();
}

void TForm1::showText(const QString& control, const QString& text)
{
    if (QLineEdit* box = displayBoxes.value(control); box && box->text() != text)
        box->setText(text);
}

void TForm1::showLamp(const QString& control, Bulb bulb)
{
    QLabel* lamp = lamps.value(control);
    if (!lamp)
        return;
    const QImage& picture = bulb == Bulb::On ? bulbOn : bulbOff;
    if (picture.isNull())
        lamp->clear();
    else if (const QPixmap& shown = pixmapOf(picture); lamp->pixmap().cacheKey() != shown.cacheKey())
        lamp->setPixmap(shown);
}

// Converted once per bitmap: every lamp holds its own reference to the one
// pixmap, and a lamp that already shows it is left alone, as an edit box that
// already holds its text is; repainting it would look the same and costs most
// of the panel's idle time.
const QPixmap& TForm1::pixmapOf(const QImage& picture)
{
    auto it = lampPixmaps.find(picture.cacheKey());
    if (it == lampPixmaps.end())
        it = lampPixmaps.insert(picture.cacheKey(), QPixmap::fromImage(picture));
    return *it;
}

void TForm1::pollFailed(const QString& kind, const QString& message)
{
    QMessageBox box(
        QMessageBox::Critical, QStringLiteral("Application Error"),
        QStringLiteral("Exception %1 in module kalvix.\n%2").arg(kind, errorBoxText(message)),
        QMessageBox::Ok, this);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    close();
    stopPolling();
    QCoreApplication::exit(1);
}

void TForm1::utlumOnClick()
{
    writeModeSwitch(*driver, driverLock, datamap::utlumOnPair);
}
void TForm1::utlumOffClick()
{
    writeModeSwitch(*driver, driverLock, datamap::utlumOffPair);
}
void TForm1::cerpAutClick()
{
    writeModeSwitch(*driver, driverLock, datamap::cerpAutPair);
}
void TForm1::cerpManOnClick()
{
    writeModeSwitch(*driver, driverLock, datamap::cerpManOnPair);
}
void TForm1::cerpManOffClick()
{
    writeModeSwitch(*driver, driverLock, datamap::cerpManOffPair);
}

void TForm1::posuvSetClick()
{
    writeSetpoint(*driver, driverLock, datamap::posuvSetpointOffset, posuvNew->text().toStdString(),
                  decimalSeparator.get());
}

void TForm1::sklonSetClick()
{
    writeSetpoint(*driver, driverLock, datamap::sklonSetpointOffset, sklonNew->text().toStdString(),
                  decimalSeparator.get());
}

void TForm1::utlumSetClick()
{
    writeSetpoint(*driver, driverLock, datamap::utlumSetpointOffset, utlumNew->text().toStdString(),
                  decimalSeparator.get());
}
