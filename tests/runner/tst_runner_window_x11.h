#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

// A connection to an X server of the test's own, kept apart from the Qt platform of the test process.
class XDisplay {
public:
    explicit XDisplay(const QString& name);
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool isOpen() const { return m_display != nullptr; }
    // A mapped top-level window with this exact title, or 0.
    unsigned long findWindow(const QString& title) const;
    // Position on the screen and size of a window.
    QRect windowGeometry(unsigned long window) const;
    QImage grabScreen() const;
    void click(const QPoint& at) const;
    void movePointer(const QPoint& to) const;
    // Keys go to the window with the input focus, as a keyboard's would.
    void typeText(const QString& text) const;
    // Key names as X knows them: "Return", "ctrl+a".
    void pressKey(const QString& key) const;
    // The titles of the mapped top-level windows.
    QStringList windowTitles() const;
    // Asks the window to close, as a window manager does (WM_DELETE_WINDOW).
    void closeWindow(unsigned long window) const;

private:
    void* m_display;
};
