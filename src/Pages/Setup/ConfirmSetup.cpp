/*
 * Builds the fixed-size consent panel, centred in its screen, and wires its two buttons: one ends
 * the application, the other is passed on as a signal, so whoever owns the screen decides what
 * follows.
 */
#include "Pages/Setup/ConfirmSetup.h"

#include "platform/core/SetupPlatform.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ConfirmSetup::ConfirmSetup(QWidget* parent)
    : QWidget(parent), m_panel(new QWidget(this)), m_later(new QPushButton(QStringLiteral("Later"), m_panel)),
      m_continue(new QPushButton(QStringLiteral("Continue"), m_panel)) {
    setObjectName(QStringLiteral("confirmSetup"));
    auto* outer = new QVBoxLayout(this);
    m_panel->setObjectName(QStringLiteral("confirmSetupPanel"));
    // Lets a style sheet paint the panel's background.
    m_panel->setAttribute(Qt::WA_StyledBackground);
    m_panel->setFixedSize(panelSize);
    outer->addWidget(m_panel, 0, Qt::AlignCenter);

    auto* column = new QVBoxLayout(m_panel);
    // The side margins leave 650 - 2 * 32 = 586 pixels for the wrapped text.
    column->setContentsMargins(32, 28, 32, 28);
    column->setSpacing(18);
    auto* title = new QLabel(titleText, m_panel);
    title->setObjectName(QStringLiteral("confirmSetupTitle"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* message = new QLabel(messageText, m_panel);
    message->setObjectName(QStringLiteral("confirmSetupText"));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);
    // The message takes all spare height, which keeps the buttons at the bottom.
    column->addWidget(message, 1);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(24);
    buttons->addStretch(1);
    // The order of this list is the order on screen, with "Later" on the left; the equal stretches
    // on both sides centre the pair.
    for (QPushButton* button : {m_later, m_continue}) {
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumWidth(150);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    m_later->setObjectName(QStringLiteral("laterButton"));
    m_continue->setObjectName(QStringLiteral("continueButton"));
    column->addLayout(buttons);

    // "Later" ends the application at once; the next start asks again.
    connect(m_later, &QPushButton::clicked, this, [] { SetupPlatform::instance().exitApplication(0); });
    // Signal to signal: the screen neither hides itself nor starts anything.
    connect(m_continue, &QPushButton::clicked, this, &ConfirmSetup::continueRequested);
}
