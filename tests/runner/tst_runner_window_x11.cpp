#include "tst_runner_window_x11.h"

#include <cstdlib>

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

QString windowTitle(Display* d, Window window) {
    char* name = nullptr;
    QString title;
    if (XFetchName(d, window, &name) && name != nullptr) {
        title = QString::fromUtf8(name);
        XFree(name);
    }
    return title;
}

unsigned long findIn(Display* d, Window parent, const QString& title) {
    Window root = 0;
    Window parentOut = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, parent, &root, &parentOut, &children, &count)) {
        return 0;
    }
    unsigned long found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(d, children[i], &attributes) && attributes.map_state == IsViewable &&
            windowTitle(d, children[i]) == title) {
            found = children[i];
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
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
    XSync(d, False);
    return findIn(d, DefaultRootWindow(d), title);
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
            line[x] = qRgb(int((pixel >> 16) & 0xFF), int((pixel >> 8) & 0xFF), int(pixel & 0xFF));
        }
    }
    XDestroyImage(image);
    return copy;
}

void XDisplay::click(const QPoint& at) const {
    Display* d = display(m_display);
    XWarpPointer(d, 0, DefaultRootWindow(d), 0, 0, 0, 0, at.x(), at.y());
    XSync(d, False);
    // Without the XTest extension at hand, the click comes from xdotool, which uses it.
    const QString command = QStringLiteral("DISPLAY=%1 xdotool mousemove %2 %3 click 1")
                                .arg(QString::fromLocal8Bit(DisplayString(d)))
                                .arg(at.x())
                                .arg(at.y());
    [[maybe_unused]] const int result = std::system(command.toLocal8Bit().constData());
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
    XSendEvent(d, window, False, NoEventMask, &event);
    XFlush(d);
}
