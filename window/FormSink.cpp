/*
 * Converts each reading to Qt values on the calling thread, then queues a lambda that calls the
 * form's method of the same name. The caller never waits for the window to handle it.
 */
#include "window/FormSink.h"

#include "window/tform1.h"

#include <QMetaObject>

namespace kalvix {

void FormSink::showText(const char* control, std::string text)
{
    // Captures the form's address rather than `this`, so a call still queued does not depend on
    // the sink.
    QMetaObject::invokeMethod(
        &form_,
        [form = &form_, name = QString::fromLatin1(control), value = QString::fromStdString(text)] {
            form->showText(name, value);
        },
        Qt::QueuedConnection);
}

void FormSink::showLamp(const char* control, Bulb bulb)
{
    QMetaObject::invokeMethod(
        &form_,
        [form = &form_, name = QString::fromLatin1(control), bulb] { form->showLamp(name, bulb); },
        Qt::QueuedConnection);
}

void FormSink::pollFailed(std::string kind, std::string message)
{
    QMetaObject::invokeMethod(
        &form_,
        [form = &form_, kindText = QString::fromStdString(kind),
         messageText = QString::fromStdString(message)] {
            form->pollFailed(kindText, messageText);
        },
        Qt::QueuedConnection);
}

} // namespace kalvix
