#include "window/ErrorBox.h"

#include "platform/Exceptions.h"
#include "window/WindowLook.h"

#include <QMessageBox>
#include <exception>

namespace kalvix {

QString errorBoxText(const QString& message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

void showErrorBox(QWidget* parent, const QString& message)
{
    QMessageBox box(QMessageBox::Critical, applicationTitle(), errorBoxText(message),
                    QMessageBox::Ok, parent);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void runGuarded(QWidget* parent, const std::function<void()>& handler) noexcept
{
    QString message;
    try {
        handler();
        return;
    } catch (const Exception& e) {
        message = QString::fromStdString(e.message());
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("Unknown exception");
    }
    // Shown outside the handlers above: a box runs an event loop, and nothing
    // thrown on the way out of it may leave here either.
    try {
        showErrorBox(parent, message);
    } catch (...) {
    }
}

} // namespace kalvix
