#pragma once

#include <QPointer>
#include <QWidget>

class ConfirmSetup;
class QStackedLayout;
#include "Pages/Setup/Setup.h"
class SetupController;

// The first-run setup route: the consent screen, with the progress screen pushed over it on "Continue".
// When the setup completes, the progress screen closes and the sign-in route replaces this one.
class SetupLayout : public QWidget {
    Q_OBJECT
public:
    explicit SetupLayout(QWidget* parent = nullptr);

    ConfirmSetup* confirmSetup() const { return m_confirm; }
    // The progress screen while it is open.
    Setup* setupPage() const { return m_setup.data(); }

    // Pushes the progress screen and starts the setup.
    void openSetup();

private:
    void completeSetup();

    SetupController* m_controller;
    QStackedLayout* m_pages;
    ConfirmSetup* m_confirm;
    QPointer<Setup> m_setup;
};
