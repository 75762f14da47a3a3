/*
 * Builds the sign-in screen and keeps the visible card page in step with the controller. The
 * constructor first puts the controller back on the sign-in page, then lays out the title and the
 * card, and only then connects stateUpdated to refresh(). From there on refresh() alone chooses
 * the page, translating the controller's page index into a position in the stack. The setup check
 * is queued for the event loop, so it runs after construction.
 */
#include "Layouts/AuthLayout.h"

#include "Controllers/AuthController.h"
#include "Pages/Auth/LoginPage.h"
#include "Pages/Auth/RegisterAccount.h"
#include "Pages/Setup/startSetupProcess.h"
#include "Utils/config.h"
#include "Utils/controller_bindings.h"
#include "services/FirebaseAuthClient.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Silent unless enabled (QT_LOGGING_RULES="verdalis.pages.*.info=true"): which page shows.
Q_LOGGING_CATEGORY(lcAuthPages, "verdalis.pages.auth", QtWarningMsg)

bool talksToLocalServices() {
    // Without a client instance the answer is no, and the notice stays hidden.
    const FirebaseAuthClient* client = FirebaseAuthClient::instance();
    return client != nullptr && client->settings().usesEmulators();
}

} // namespace

// The folder is shown with the platform's separators: on Windows C:/data reads C:\data. An empty
// keptIn gives the short sentence, without the advice to remove a folder.
QString AuthLayout::localServicesNoticeText(const QString& keptIn) {
    if (keptIn.isEmpty()) {
        return QStringLiteral("Local test services: accounts and cloud documents stay on this machine");
    }
    return QStringLiteral("Local test services: accounts and cloud documents stay on this machine, kept in "
                          "%1 between runs; remove that folder to start afresh")
        .arg(QDir::toNativeSeparators(keptIn));
}

AuthLayout::AuthLayout(QWidget* parent)
    : QWidget(parent), m_controller(&ControllerBindings::instance().authController()),
      m_background(AppConfig::assetPath(QStringLiteral("assets/signin.jpg"))), m_login(new LoginPage()),
      m_register(new RegisterAccount()), m_pages(new QStackedWidget()),
      m_notice(new QLabel(localServicesNoticeText(qEnvironmentVariable("VERDALIS_LOCAL_CLOUD_DIR")))) {
    setObjectName(QStringLiteral("authLayout"));
    // Each new sign-in screen opens on the sign-in page.
    if (m_controller->pageIndex() != AuthController::kSignInPage) {
        // Done before stateUpdated is connected, so this change does not reach refresh() through
        // the signal; the direct call at the end of the constructor picks it up.
        m_controller->updatePageIndex(AuthController::kSignInPage);
    }

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(48, 24, 48, 24);
    row->setSpacing(48);
    row->addStretch(1);
    auto* title = new QLabel(QStringLiteral("Verdalis AI for \nCashew"), this);
    title->setObjectName(QStringLiteral("authTitle"));
    row->addWidget(title, 0, Qt::AlignVCenter);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("authCard"));
    card->setFixedSize(520, 600);
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(0, 0, 0, 8);
    cardColumn->setSpacing(0);
    auto* scroll = new QScrollArea(card);
    scroll->setObjectName(QStringLiteral("authScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A holder, not a control: Tab goes from "Signup" straight to the first field.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pages->setObjectName(QStringLiteral("authPages"));
    // The order is fixed: refresh() relies on sign-in being at 0 and registration at 1. Both pages
    // were created without a parent and get their owner here.
    m_pages->addWidget(m_login);
    m_pages->addWidget(m_register);
    scroll->setWidget(m_pages);
    cardColumn->addWidget(scroll, 1);
    m_notice->setObjectName(QStringLiteral("localServicesNotice"));
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->setWordWrap(true);
    m_notice->setVisible(talksToLocalServices());
    m_notice->setParent(card);
    cardColumn->addWidget(m_notice);
    row->addWidget(card, 0, Qt::AlignVCenter);
    row->addStretch(1);

    // Connected once both pages are in the stack, because refresh() selects them by position.
    connect(m_controller, &AuthController::stateUpdated, this, &AuthLayout::refresh);
    refresh();
    // Once the navigator has made this screen its current page: the check may replace it.
    QTimer::singleShot(0, this, [this] { ::startSetupProcess(QPointer<QWidget>(this)); });
}

QWidget* AuthLayout::currentPage() const {
    return m_pages->currentWidget();
}

// Every index other than kRegistrationPage shows the sign-in page.
void AuthLayout::refresh() {
    if (!m_controller) {
        return;
    }
    const int index = m_controller->pageIndex() == AuthController::kRegistrationPage ? 1 : 0;
    // The stack already stands at 0 after its first page is added, so comparing indexes alone
    // would leave the first showing out of the log; m_shownOnce lets that call through. Later
    // state updates that keep the page do nothing.
    if (index != m_pages->currentIndex() || !m_shownOnce) {
        m_shownOnce = true;
        m_pages->setCurrentIndex(index);
        qCInfo(lcAuthPages) << (index == 1 ? "showing the registration page" : "showing the sign-in page");
    }
}

// The picture is stretched over the whole widget without keeping its proportions, and is scaled
// again at each paint.
void AuthLayout::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A picture that could not be loaded leaves a null pixmap; the plain window colour takes its
    // place.
    if (m_background.isNull()) {
        painter.fillRect(rect(), palette().window());
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), m_background);
}
