/*
 * Declares the consent screen, with its texts and panel size as public constants and its widgets
 * open to callers through accessors.
 */
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// The consent screen of the first-run setup: what is about to be installed, "Later" or "Continue".
class ConfirmSetup : public QWidget {
    Q_OBJECT
public:
    static inline const QString titleText = QStringLiteral("Welcome to Verdalis KERNVISTA");
    static inline const QString messageText = QStringLiteral(
        "Before we get started, please note that certain packages need to be installed to use this app. To "
        "install these packages, an internet connection is required. Please make sure you have a stable "
        "internet connection with at least 100 MB of data available for download. Thank you!");
    static constexpr QSize panelSize{650, 300};

    explicit ConfirmSetup(QWidget* parent = nullptr);

    QWidget* panel() const { return m_panel; }
    QPushButton* laterButton() const { return m_later; }
    QPushButton* continueButton() const { return m_continue; }

Q_SIGNALS:
    void continueRequested();

private:
    // Has to stay declared before the buttons: members are initialised in this order, and both
    // buttons take the panel as their parent. The widgets belong to the Qt parent tree, so these
    // pointers are not deleted here.
    QWidget* m_panel;
    QPushButton* m_later;
    QPushButton* m_continue;
};
