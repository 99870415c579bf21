// Helpers shared by the window's GUI tests: catching the message boxes the
// window shows, a scratch working directory, choosing a fake driver, and
// reaching controls by their object names.
#pragma once

#include "tests/components/FakeKorlink.h"
#include "window/tform1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

namespace kalvix::test {

// Records every message box as it appears and dismisses it with OK. Boxes run
// their own event loop, so the timer keeps ticking while one is open.
class BoxCatcher : public QObject
{
public:
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        Qt::WindowModality modality;
        bool formVisible; // a TForm1 was on screen when the box appeared
    };

    BoxCatcher()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { dismissOpenBoxes(); });
        timer_.start();
    }

    const std::vector<Box>& boxes() const { return boxes_; }
    QStringList texts() const
    {
        QStringList list;
        for (const Box& box : boxes_)
            list << box.text;
        return list;
    }
    void clear() { boxes_.clear(); }

private:
    void dismissOpenBoxes()
    {
        bool formVisible = false;
        for (QWidget* widget : QApplication::topLevelWidgets())
            formVisible |= qobject_cast<TForm1*>(widget) && widget->isVisible();
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible() || dismissed_.contains(box))
                continue;
            boxes_.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                              box->windowModality(), formVisible});
            dismissed_.append(box);
            QObject::connect(box, &QObject::destroyed, this,
                             [this, box] { dismissed_.removeAll(box); });
            box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
        }
    }

    QTimer timer_;
    std::vector<Box> boxes_;
    QList<QObject*> dismissed_;
};

// A fresh working directory for the test's duration; the lamp files are read
// from the current directory.
class WorkingDirectory
{
public:
    WorkingDirectory() : previous_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
    ~WorkingDirectory() { QDir::setCurrent(previous_); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

    QString path() const { return dir_.path(); }

    static void write(const QString& name, const QByteArray& content)
    {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(content), content.size());
    }
    static QByteArray asset(const QString& name)
    {
        QFile file(QStringLiteral(KALVIX_SOURCE_DIR "/assets/") + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Both sample lamp files.
    static void addSampleLamps()
    {
        write(QStringLiteral("lightbulbon.bmp"), asset(QStringLiteral("lightbulbon.bmp")));
        write(QStringLiteral("lightbulboff.bmp"), asset(QStringLiteral("lightbulboff.bmp")));
    }

private:
    QString previous_;
    QTemporaryDir dir_;
};

// Only the fake component folder `scenario` (see FakeKorlink.h) is searched;
// an empty scenario leaves no component at all, since the test programs live
// away from the build tree's own component folder.
inline void useComponents(const char* scenario)
{
    if (*scenario)
        qputenv("KALVIX_COMPONENT_PATH", QByteArray(KALVIX_TEST_COMPONENT_DIR "/") + scenario);
    else
        qunsetenv("KALVIX_COMPONENT_PATH");
}

template <typename T = QWidget> T* control(const TForm1& form, const char* name)
{
    return form.findChild<T*>(QString::fromLatin1(name));
}

// Types the two texts and presses "Připojit" as the operator would.
inline void connectWith(TForm1& form, const QString& connectionText, const QString& addressText)
{
    control<QLineEdit>(form, "connection")->setText(connectionText);
    control<QLineEdit>(form, "address")->setText(addressText);
    QTest::mouseClick(control<QPushButton>(form, "connect"), Qt::LeftButton);
}

inline QStringList callLog(const TForm1& form)
{
    QStringList lines;
    if (const auto fake = fakeKorlinkOf(form.driver))
        for (const std::string& line : fake->callLog())
            lines << QString::fromStdString(line);
    return lines;
}

// The log lines that start with `prefix` ("WriteData", ...), in order.
inline QStringList callLog(const TForm1& form, const QString& prefix)
{
    QStringList lines = callLog(form);
    lines.removeIf([&](const QString& line) { return !line.startsWith(prefix); });
    return lines;
}

// The run's event loop, as main() runs it; ends by itself (with 99) if
// nothing ends it within `ms`.
inline int runEventLoop(int ms = 20000)
{
    QTimer stuck;
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    stuck.start(ms);
    return QApplication::exec();
}

inline void showAndWait(TForm1& form)
{
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
}

} // namespace kalvix::test
