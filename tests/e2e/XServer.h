// A private X server for end-to-end runs: Xvfb on a free display, a screenshot
// of the root window, and the window manager's close request, which Xvfb has no
// window manager to send. Input goes through xdotool, as a user's would.
#pragma once

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>

class XServer
{
public:
    ~XServer();

    // Empty on success, else why Xvfb could not start.
    QString start();
    QString display() const { return display_; }

    // The first mapped window whose name is `name`; 0 until one exists.
    unsigned long findWindow(const QString& name) const;
    // Position of the client area on the screen and its size.
    QRect geometry(unsigned long window) const;
    QImage screenshot() const;
    // As the close box would: WM_DELETE_WINDOW to the window.
    bool requestClose(unsigned long window) const;

    // Runs xdotool with these arguments on this display.
    bool xdotool(const QStringList& arguments) const;
    void click(int x, int y) const;

private:
    QProcess xvfb_;
    QString display_;
    void* connection_ = nullptr;
};
