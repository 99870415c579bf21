/*
 * Starts a private Xvfb and keeps one Xlib connection to it, through which windows are found and
 * measured, the screen is copied and close requests are sent. Mouse and keyboard input takes
 * another way: a separate xdotool process with DISPLAY set to this server. start() must have
 * succeeded before the other operations are used, since they need the connection or the display
 * name it sets.
 */
#include "XServer.h"


#include <sys/prctl.h>

#include <csignal>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {
// The header holds the connection as void*, so files that include it need no Xlib headers.
Display* x(void* connection) { return static_cast<Display*>(connection); }

// Xvfb stops quietly on errors of the clients; ours should not end the test.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// Searches depth first, a window before its children, and gives 0 when nothing matches. The title
// must be equal, not just contain the name, and IsViewable also requires every ancestor to be
// mapped.
unsigned long searchTree(Display* d, Window w, const QByteArray& name)
{
    char* title = nullptr;
    if (XFetchName(d, w, &title) && title) {
        const bool match = name == title;
        XFree(title);
        XWindowAttributes a;
        if (match && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable)
            return w;
    }
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    unsigned long found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i)
            found = searchTree(d, children[i], name);
        if (children)
            XFree(children);
    }
    return found;
}
} // namespace

XServer::~XServer()
{
    // Closed while the server still runs: Xlib by default ends the whole process when it finds its
    // connection lost.
    if (connection_)
        XCloseDisplay(x(connection_));
    if (xvfb_.state() != QProcess::NotRunning) {
        // Asks Xvfb to end and kills it only if it is still there after three seconds.
        xvfb_.terminate();
        if (!xvfb_.waitForFinished(3000))
            xvfb_.kill();
        xvfb_.waitForFinished(1000);
    }
}

QString XServer::start()
{
    XSetErrorHandler(ignoreErrors);
    // Xvfb picks a free display and writes its number on the descriptor given.
    xvfb_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Runs in the child before Xvfb is executed; the kernel then sends it SIGTERM if the test dies
    // without reaching the destructor.
    xvfb_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    xvfb_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    if (!xvfb_.waitForStarted(3000))
        return "Xvfb cannot start: " + xvfb_.errorString();
    QByteArray number;
    // The number may arrive in pieces, so reading goes on to the newline, or until ten seconds
    // pass without output.
    while (!number.endsWith('\n') && xvfb_.waitForReadyRead(10000))
        number += xvfb_.readAllStandardOutput();
    if (number.trimmed().isEmpty())
        return "Xvfb gave no display number";
    display_ = ":" + QString::fromLatin1(number.trimmed());
    connection_ = XOpenDisplay(display_.toLatin1().constData());
    return connection_ ? QString() : "cannot connect to Xvfb on " + display_;
}

unsigned long XServer::findWindow(const QString& name) const
{
    Display* d = x(connection_);
    XSync(d, False);
    return searchTree(d, DefaultRootWindow(d), name.toUtf8());
}

QRect XServer::geometry(unsigned long window) const
{
    Display* d = x(connection_);
    XWindowAttributes a;
    // A window that has gone gives an empty rectangle.
    if (!XGetWindowAttributes(d, window, &a))
        return {};
    int rootX = 0, rootY = 0;
    Window child;
    // Translates the window's own (0, 0) to the root, because a.x and a.y are relative to the
    // parent.
    XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &rootX, &rootY, &child);
    return QRect(rootX, rootY, a.width, a.height);
}

QImage XServer::screenshot() const
{
    Display* d = x(connection_);
    const Window root = DefaultRootWindow(d);
    XWindowAttributes a;
    XGetWindowAttributes(d, root, &a);
    XImage* image = XGetImage(d, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image)
        return {};
    QImage shot(a.width, a.height, QImage::Format_RGB32);
    // XGetPixel leaves the top byte unset for a 24-bit screen, so it is filled to make each pixel
    // opaque.
    for (int yy = 0; yy < a.height; ++yy)
        for (int xx = 0; xx < a.width; ++xx)
            shot.setPixel(xx, yy, static_cast<QRgb>(XGetPixel(image, xx, yy)) | 0xFF000000u);
    XDestroyImage(image);
    return shot;
}

bool XServer::requestClose(unsigned long window) const
{
    Display* d = x(connection_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window.
    const bool sent = XSendEvent(d, window, False, NoEventMask, &event) != 0;
    // No reply is awaited, so the request has to be pushed out of Xlib's buffer.
    XFlush(d);
    return sent;
}

bool XServer::xdotool(const QStringList& arguments) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display_);
    p.setProcessEnvironment(env);
    p.start("xdotool", arguments);
    // False if xdotool cannot start, takes over five seconds or exits with an error.
    return p.waitForFinished(5000) && p.exitCode() == 0;
}

void XServer::click(int xx, int yy) const
{
    // --sync waits for the pointer to arrive, so the click lands at the new place.
    xdotool({"mousemove", "--sync", QString::number(xx), QString::number(yy)});
    xdotool({"click", "1"});
}
