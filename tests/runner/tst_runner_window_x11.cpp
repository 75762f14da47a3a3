/*
 * Works an X display for a test: it reads window titles, geometry and pixels over its own Xlib
 * connection, and sends pointer and keyboard input by running xdotool against the same display.
 * The constructor opens the connection and can leave it null, so isOpen() has to hold before
 * another method is called. Window ids come from findWindow, which searches the viewable top-level
 * windows, and go back into windowGeometry and closeWindow.
 */
#include "tst_runner_window_x11.h"

#include <QProcess>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
// Xlib's macros collide with Qt's names.
#undef Bool
#undef None
#undef Status

namespace {
Display* display(void* handle) {
    return static_cast<Display*>(handle);
}

// XFetchName reads the WM_NAME property into memory that Xlib allocates, hence the XFree. A window
// without a name gives an empty title.
QString windowTitle(Display* d, Window window) {
    char* name = nullptr;
    QString title;
    if (XFetchName(d, window, &name) && name != nullptr) {
        title = QString::fromUtf8(name);
        XFree(name);
    }
    return title;
}

// Mapped top-level windows with their titles.
QList<std::pair<Window, QString>> topLevels(Display* d) {
    QList<std::pair<Window, QString>> windows;
    Window root = 0;
    Window parentOut = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Only direct children of the root are listed, so a window that a window manager has put
    // inside a frame would not be found here.
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parentOut, &children, &count)) {
        return windows;
    }
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(d, children[i], &attributes) && attributes.map_state == IsViewable) {
            windows.append({children[i], windowTitle(d, children[i])});
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return windows;
}

// Runs xdotool on the display, which sends input through the XTest extension.
void xdotool(Display* d, const QStringList& arguments) {
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The name is taken from the open connection, so the input reaches the same server that the
    // windows and pixels are read from, not the one in the inherited DISPLAY.
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLocal8Bit(DisplayString(d)));
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral("xdotool"), arguments);
    // Blocks until xdotool has ended, for at most 30 seconds, so that the input is normally sent
    // before the caller looks at the screen.
    tool.waitForFinished(30000);
}
} // namespace

XDisplay::XDisplay(const QString& name) : m_display(XOpenDisplay(name.toLocal8Bit().constData())) {}

XDisplay::~XDisplay() {
    if (m_display != nullptr) {
        XCloseDisplay(display(m_display));
    }
}

unsigned long XDisplay::findWindow(const QString& title) const {
    Display* d = display(m_display);
    // Waits until the server has handled the requests sent so far; False keeps queued events.
    XSync(d, False);
    for (const auto& [window, name] : topLevels(d)) {
        if (name == title) {
            return window;
        }
    }
    return 0;
}

QRect XDisplay::windowGeometry(unsigned long window) const {
    Display* d = display(m_display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, window, &attributes)) {
        return {};
    }
    int x = 0;
    int y = 0;
    Window child = 0;
    // The x and y in the attributes are relative to the parent window, so the window's own corner
    // (0, 0) is translated to root coordinates instead.
    XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    return QRect(x, y, attributes.width, attributes.height);
}

QImage XDisplay::grabScreen() const {
    Display* d = display(m_display);
    const Window root = DefaultRootWindow(d);
    XWindowAttributes attributes;
    XGetWindowAttributes(d, root, &attributes);
    XImage* image = XGetImage(d, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return {};
    }
    QImage copy(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int y = 0; y < attributes.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(copy.scanLine(y));
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // Expects red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, as on a 24-bit
            // TrueColor screen: 0xFFC107 gives 255, 193, 7.
            line[x] = qRgb(int((pixel >> 16) & 0xFF), int((pixel >> 8) & 0xFF), int(pixel & 0xFF));
        }
    }
    XDestroyImage(image);
    return copy;
}

void XDisplay::click(const QPoint& at) const {
    xdotool(display(m_display), {QStringLiteral("mousemove"), QString::number(at.x()),
                                 QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
}

void XDisplay::closeWindow(unsigned long window) const {
    Display* d = display(m_display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window. The send is
    // only buffered, and the flush below pushes it out.
    XSendEvent(d, window, False, NoEventMask, &event);
    XFlush(d);
}

void XDisplay::movePointer(const QPoint& to) const {
    xdotool(display(m_display),
            {QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())});
}

void XDisplay::typeText(const QString& text) const {
    xdotool(display(m_display),
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
}

void XDisplay::pressKey(const QString& key) const {
    xdotool(display(m_display), {QStringLiteral("key"), key});
}

QStringList XDisplay::windowTitles() const {
    Display* d = display(m_display);
    XSync(d, False);
    QStringList titles;
    for (const auto& entry : topLevels(d)) {
        titles.append(entry.second);
    }
    return titles;
}
