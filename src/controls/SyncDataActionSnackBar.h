#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <optional>

class PopupActionButton;
class QFrame;
class QLabel;
class QTimer;
class QToolButton;

// The prompt shown on coming online with unsynced scans: a floating near-black panel at the bottom of
// the window with "Dismiss" and "Sync". It stays for half an hour unless the person acts on it or
// swipes it down; only acting on it (Sync, Dismiss, the close icon, Escape) calls onDismiss.
class SyncDataActionSnackBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 400;
    static constexpr int kPanelHeight = 158;
    static constexpr int kDurationSeconds = 1800;
    // How far down a drag must go to swipe the prompt away.
    static constexpr int kSwipeDistance = 48;

    SyncDataActionSnackBar(QWidget* context, std::function<void()> onSync, std::function<void()> onDismiss);

    // The prompt on show in the window of the context, or nullptr.
    static SyncDataActionSnackBar* current(QWidget* context);

    QString heading() const;
    QString text() const;
    QFrame* panel() const { return m_panel; }
    PopupActionButton* dismissButton() const { return m_dismiss; }
    PopupActionButton* syncButton() const { return m_sync; }
    QToolButton* closeButton() const { return m_close; }
    int durationMs() const;

    // Goes away as after a swipe or at the end of its time: onDismiss is not called.
    void hideAway();

    // Parts of the window (in its coordinates) that the prompt keeps clear of where it can: from the
    // bottom centre it moves to the bottom left or right corner.
    void setKeepClear(std::function<QList<QRect>()> areas);
    // Takes its place again, as after what lies beneath it changed.
    void placeAtBottom();

Q_SIGNALS:
    // It left the screen, whichever way.
    void hidden();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void closePrompt();

    QPointer<QWidget> m_context;
    std::function<void()> m_onSync;
    std::function<void()> m_onDismiss;
    std::function<QList<QRect>()> m_keepClear;
    QFrame* m_panel;
    QLabel* m_heading;
    QLabel* m_text;
    PopupActionButton* m_dismiss;
    PopupActionButton* m_sync;
    QToolButton* m_close;
    QTimer* m_timer;
    // The downward drag under way, from where the press was (window coordinates).
    std::optional<QPoint> m_dragStart;
    int m_dragOffset = 0;
};

// Shows the prompt over the window of the context (in place of one already on show).
SyncDataActionSnackBar* showSyncDataActionSnackBar(QWidget* context, std::function<void()> onSync,
                                                   std::function<void()> onDismiss);
// Hides the prompt on show over the context's window, then calls onDismiss.
void closeSyncDataActionSnackBar(QWidget* context, const std::function<void()>& onDismiss);
