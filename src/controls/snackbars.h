#pragma once

#include "Themes/dark.h"
#include "services/UserMessage.h"

#include <QColor>
#include <QFrame>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;
class QWidget;

// Colours of messages: green for a success, red for a failure, blue for information.
namespace SnackBarColors {
inline const QColor blue = Dark::information;
inline const QColor green = Dark::success;
inline const QColor red = Dark::failure;
} // namespace SnackBarColors

// The colour of a message by its tone: blue by default, green for a success, red for a failure.
QColor snackBarColor(MessageTone tone);

// What a message bar shows and for how long.
struct SnackBarContent {
    QString message;
    QColor color;
    QColor textColor;
    int durationMs = 4000;
    // An action at the bar's end, such as "Details"; none when the label is empty. While the pointer
    // is over a bar with an action, the bar stays.
    QString actionLabel;
    std::function<void()> action;
};

// A message bar along the bottom of a window. The newest message replaces the one on show.
class SnackBar : public QFrame {
    Q_OBJECT
public:
    static SnackBar* show(QWidget* screen, const SnackBarContent& content);
    // The bar on show in the window of the screen, or nullptr.
    static SnackBar* current(QWidget* screen);

    QString message() const;
    // New text in the same bar, for a message that changes while it is on show (such as progress);
    // its display time starts again.
    void setMessage(const QString& message);
    // A second line under the message, such as the cause of a failure; none when empty.
    QString detail() const;
    void setDetail(const QString& detail);
    QColor backgroundColor() const { return m_content.color; }
    QColor textColor() const { return m_content.textColor; }
    int durationMs() const { return m_content.durationMs; }
    QPushButton* actionButton() const { return m_action; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    SnackBar(QWidget* window, const SnackBarContent& content);
    void placeAtBottom();

    SnackBarContent m_content;
    QLabel* m_label;
    QLabel* m_detail;
    QPushButton* m_action = nullptr;
    QTimer* m_timer;
};

struct SimpleSnackBarSettings {
    QColor bgColor = SnackBarColors::blue;
    int duration = 3; // whole seconds
};

// The message bar most screens use: black text on bgColor for duration seconds.
SnackBar* showSimpleSnackBar(QWidget* screen, const QString& message,
                             const SimpleSnackBarSettings& settings = {});

namespace Components {
// The form message bar of the sign-in pages: the default text style on the colour, standard display time.
SnackBarContent snackbar(const QString& message, const QColor& color);
} // namespace Components
