#pragma once

#include <QDialog>

// A spinner on a clear modal layer over the window: it blocks the screen beneath and cannot be
// dismissed by the person; only the code that opened it closes it. It appears only when the work
// takes longer than kShowDelayMs, so that quick work does not flash it (nor block the window's close).
class ModalProgress : public QDialog {
    Q_OBJECT
public:
    static constexpr int kShowDelayMs = 300;

    // Opens one over the window of the screen (on show after kShowDelayMs).
    static ModalProgress* open(QWidget* screen);

    // Closes and frees it.
    void finish();

    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    explicit ModalProgress(QWidget* window);

    int m_angle = 0;
    int m_timer = 0;
    bool m_finished = false;
};
