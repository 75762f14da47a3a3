#include "Layouts/SetupLayout.h"

#include "Controllers/SetupController.h"
#include "Pages/Setup/ConfirmSetup.h"
#include "Pages/Setup/Setup.h"
#include "app/Navigator.h"

#include <QLoggingCategory>
#include <QStackedLayout>

namespace {
Q_LOGGING_CATEGORY(lcSetupLayout, "verdalis.pages.setup", QtWarningMsg)
} // namespace

SetupLayout::SetupLayout(QWidget* parent)
    : QWidget(parent), m_controller(new SetupController(this)), m_pages(new QStackedLayout(this)),
      m_confirm(new ConfirmSetup(this)) {
    setObjectName(QStringLiteral("setupLayout"));
    setAttribute(Qt::WA_StyledBackground);
    m_pages->addWidget(m_confirm);
    connect(m_confirm, &ConfirmSetup::continueRequested, this, &SetupLayout::openSetup);
    qCInfo(lcSetupLayout) << "showing the consent screen";
}

void SetupLayout::openSetup() {
    if (m_setup) {
        return;
    }
    m_setup = new Setup(*m_controller, this);
    m_pages->addWidget(m_setup);
    m_pages->setCurrentWidget(m_setup);
    connect(m_setup, &Setup::completed, this, &SetupLayout::completeSetup);
    m_setup->start();
}

void SetupLayout::completeSetup() {
    // The progress screen closes over the consent screen, then the sign-in route takes this one's place.
    if (m_setup) {
        m_pages->removeWidget(m_setup);
        m_setup->hide();
        m_setup->deleteLater();
    }
    m_pages->setCurrentWidget(m_confirm);
    if (Navigator* navigator = Navigator::instance()) {
        navigator->offNamed(QStringLiteral("AUTH_LAYOUT"));
    }
}
