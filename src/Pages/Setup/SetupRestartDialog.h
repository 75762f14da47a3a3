#pragma once

#include <QDialog>

class QPushButton;

// "Restart the application to complete the setup process": drawn over the whole window, with a dimmed
// barrier around its panel. "OK" ends the application; a click on the barrier only closes the dialog.
class SetupRestartDialog : public QDialog {
    Q_OBJECT
public:
    static inline const QString titleText = QStringLiteral("Application Setup");
    static inline const QString messageText =
        QStringLiteral("Restart the application to complete the setup process");

    // Covers the window that holds `over`.
    explicit SetupRestartDialog(QWidget* over);

    QWidget* panel() const { return m_panel; }
    QPushButton* okButton() const { return m_ok; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void coverWindow();

    QWidget* m_panel;
    QPushButton* m_ok;
};
