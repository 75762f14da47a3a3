#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class SetupController;
class SetupProcess;

// The progress screen of the first-run setup: the status of the current step, its percentage and a bar.
// Starting it starts the setup's work; the work ends with the screen.
class Setup : public QWidget {
    Q_OBJECT
public:
    static inline const QString titleText = QStringLiteral("Setup");
    static inline const QString beganText =
        QStringLiteral("Setup has begun. This may take a few minutes, please wait...");
    static constexpr QSize panelSize{400, 450};

    explicit Setup(SetupController& controller, QWidget* parent = nullptr);

    // Runs the setup's steps; nothing waits for them.
    void start();
    void refresh();
    // The restart dialog over the window.
    void showAlertDialog();

    SetupProcess* process() const { return m_process; }
    QWidget* panel() const { return m_panel; }
    QString statusText() const;
    QString percentText() const;
    QProgressBar* progressBar() const { return m_bar; }

Q_SIGNALS:
    // "setUpComplete" is "true": the screen is to close.
    void completed();

private:
    SetupController& m_controller;
    SetupProcess* m_process;
    QWidget* m_panel;
    QLabel* m_status;
    QLabel* m_percent;
    QProgressBar* m_bar;
};
