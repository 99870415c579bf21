// The operator panel: one fixed window; nothing talks to the controller until
// the operator connects.
#include "window/WindowLook.h"
#include "window/tform1.h"

#include <QApplication>
#include <memory>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    kalvix::setUpApplication(application);

    auto form = std::make_unique<TForm1>();
    Form1 = form.get();
    form->show();
    const int exitCode = application.exec();

    // The poll thread leaves its loop before the window and its driver go.
    form->stopPolling();
    Form1 = nullptr;
    form.reset();
    return exitCode;
}
