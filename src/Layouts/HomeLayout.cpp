#include "Layouts/HomeLayout.h"

#include "Controllers/MainController.h"
#include "Controllers/SyncController.h"
#include "Layouts/AboutLayout.h"
#include "Layouts/DiagnoseLayout.h"
#include "Layouts/HistoryLayout.h"
#include "Pages/diagnosis/NewDiagnoseForm.h"
#include "Themes/dark.h"
#include "Utils/AppError.h"
#include "Utils/HistoryListModel.h"
#include "Utils/controller_bindings.h"
#include "Utils/internet_connectivity_checker.h"
#include "app/Navigator.h"
#include "controls/LogoutDialog.h"
#include "controls/MenuItem.h"
#include "controls/ModalProgress.h"
#include "controls/SyncDataActionSnackBar.h"
#include "controls/UpdateDialog.h"
#include "controls/snackbars.h"
#include "services/AIServiceHost.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Silent unless enabled (QT_LOGGING_RULES="verdalis.pages.*.info=true"): which page shows.
Q_LOGGING_CATEGORY(lcHomePages, "verdalis.pages.home", QtWarningMsg)

const QStringList menuLabels{QStringLiteral("Diagnose"), QStringLiteral("History"), QStringLiteral("About")};

// The user's avatar: an amber disc with a person.
QPixmap avatar(int size) {
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Dark::amber);
    painter.drawEllipse(QRectF(0, 0, size, size));
    QPainterPath clip;
    clip.addEllipse(QRectF(0, 0, size, size));
    painter.setClipPath(clip);
    painter.setBrush(Dark::nearBlack);
    const double head = size * 0.34;
    painter.drawEllipse(QRectF((size - head) / 2, size * 0.18, head, head));
    painter.drawEllipse(QRectF(size * 0.2, size * 0.58, size * 0.6, size * 0.6));
    return pixmap;
}

// A label the application's style sheet picks by its object name.
QLabel* namedLabel(const QString& text, const QString& name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

// The dashboard: two figures in the 300 px menu, inside its 16 px margins and apart by the gap.
constexpr int kFigureGap = 16;
constexpr int kFigureWidth = (300 - 2 * 16 - kFigureGap) / 2;
// The theme's size of the figures, and the least they shrink to.
constexpr int kFigureFontSize = 34;
constexpr int kSmallestFigureFontSize = 12;

QString figure(std::optional<qint64> value) {
    return value ? QString::number(*value) : QStringLiteral("0");
}

} // namespace

HomeLayout::HomeLayout(QWidget* parent)
    : QWidget(parent), m_controller(&ControllerBindings::instance().mainController()),
      m_aiService(new AIServiceHost(*m_controller, this)), m_scanHistory(new HistoryListModel(this)),
      m_states(new QStackedLayout(this)), m_loading(new QWidget(this)),
      m_failure(new QLabel(QStringLiteral("Something went wrong. Please restart application"), this)),
      m_frame(new QWidget(this)) {
    setObjectName(QStringLiteral("homeLayout"));
    auto* loadingLayout = new QVBoxLayout(m_loading);
    auto* progress = new QProgressBar(m_loading);
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    loadingLayout->addWidget(progress, 0, Qt::AlignCenter);
    m_failure->setAlignment(Qt::AlignCenter);
    m_failure->setProperty("tone", QStringLiteral("failure"));
    m_states->addWidget(m_loading);
    m_states->addWidget(m_failure);
    m_states->addWidget(m_frame);
    buildFrame();

    connect(m_aiService, &AIServiceHost::messageRequested, this,
            [this](const QString& text, MessageTone tone) {
                showSimpleSnackBar(this, text, {.bgColor = snackBarColor(tone)});
            });
    connectCloudWork();

    // Initialisation, in this order.
    setMenuPages();
    startAIService();
    listenToConnectivityChanges();
    QTimer::singleShot(0, this, [this] {
        initialise();
        startPollingAIService();
        // The pages come after the poll: the Diagnose page shows the poll's status animation.
        m_firstFrameDone = true;
        if (m_scans) {
            showFrame();
        }
    });

    connect(m_controller, &MainController::applicationStateUpdated, this, &HomeLayout::refreshFrame);
    // A scan stored, renamed or deleted anywhere in the program counts at once, whichever page shows.
    connect(m_scanHistory, &HistoryListModel::historyChanged, this, &HomeLayout::countScans);
    rebuild();
}

HomeLayout::~HomeLayout() {
    stopListeningToConnectivityChanges();
    cleanUpAIServicePolling();
    // Its "Dismiss" would otherwise stop the watch of the next home screen.
    if (m_syncPrompt) {
        m_syncPrompt->hideAway();
    }
}

void HomeLayout::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Another route covers this screen (sign-in after a sign-out): its prompt must not stay on top.
    if (!event->spontaneous() && m_syncPrompt) {
        m_syncPrompt->hideAway();
    }
}

void HomeLayout::setMenuPages() {
    m_menuPages = {
        [] { return static_cast<QWidget*>(new DiagnoseLayout()); },
        [this] {
            return static_cast<QWidget*>(
                new HistoryLayout([this] { handleSyncData(); }, nullptr, m_scanHistory));
        },
        [] { return static_cast<QWidget*>(new AboutLayout()); },
    };
}

QCoro::Task<QList<History>> HomeLayout::readScanHistory() {
    // The read holds its own handle on the store: the screen may go away while it runs.
    LocalDbServices store = m_localDb;
    QCoro::Task<QList<History>> all = store.getAllHistory();
    co_return co_await all;
}

void HomeLayout::initializeStateValues(const QList<History>& list) {
    // After the current frame, so that a build never changes shared state while it runs.
    QTimer::singleShot(0, this, [this, list] {
        if (m_controller) {
            m_controller->updateTotalCropStress(list);
            m_controller->updateTotalDiagnosis(list);
            m_controller->setDefaultHome(list);
        }
    });
}

void HomeLayout::countScans() {
    if (!m_scanHistory->hasHistory()) {
        return;
    }
    m_scans = m_scanHistory->allHistory();
    // After the current frame, as every change of the totals.
    QTimer::singleShot(0, this, [this] {
        if (m_controller && m_scanHistory->hasHistory()) {
            m_controller->updateTotalCropStress(m_scanHistory->allHistory());
            m_controller->updateTotalDiagnosis(m_scanHistory->allHistory());
        }
    });
}

QCoro::Task<std::optional<QList<History>>> HomeLayout::readIntoScanHistory() {
    QPointer<HomeLayout> self(this);
    // The read holds its own handle on the store: the screen may go away while it runs.
    LocalDbServices store = m_localDb;
    // Notices from now on change the scans once they are read; earlier ones are in the read.
    m_scanHistory->followNotices(store.notices());
    m_reading = true;
    std::optional<HistoryOverview> overview;
    try {
        auto reading = store.getHistoryOverview();
        overview = co_await reading;
    } catch (const AppError& error) {
        qWarning("Reading the scans failed: %s", qPrintable(error.message()));
    } catch (const std::exception& error) {
        qWarning("Reading the scans failed: %s", error.what());
    }
    if (!self) {
        co_return std::nullopt;
    }
    m_reading = false;
    if (!overview) {
        m_scanHistory->followNotices(nullptr);
        co_return std::nullopt;
    }
    m_scanHistory->setUnreadableScans(overview->history.damaged.size());
    m_scanHistory->setHistory(overview->history.records, std::move(overview->checkedClasses));
    co_return m_scanHistory->allHistory();
}

void HomeLayout::resetHistoryStackOrder() {
    if (m_controller) {
        m_controller->updateHistoryStackIndex(0);
    }
}

void HomeLayout::rebuild() {
    loadScans();
}

void HomeLayout::setUser(const std::optional<User>& user) {
    m_user = user;
    rebuild();
}

void HomeLayout::setOnline(bool online) {
    if (online != m_isOnline) {
        m_isOnline = online;
        rebuild();
    }
}

HomeLayout::Showing HomeLayout::showing() const {
    if (m_states->currentWidget() == m_frame) {
        return Showing::Frame;
    }
    return m_states->currentWidget() == m_failure ? Showing::Failure : Showing::Loading;
}

QString HomeLayout::totalDiagnosisText() const {
    return m_totalDiagnosis->text();
}

QString HomeLayout::totalCropStressText() const {
    return m_totalCropStress->text();
}

SyncDataActionSnackBar* HomeLayout::syncPrompt() const {
    return m_syncPrompt;
}

QString HomeLayout::userNameText() const {
    return m_userName->text();
}

QCoro::Task<> HomeLayout::loadScans() {
    QPointer<HomeLayout> self(this);
    const int generation = ++m_loadGeneration;
    std::optional<QList<History>> scans;
    if (m_scanHistory->hasHistory()) {
        // Read once and kept current by the store's notices since: no second read.
        scans = m_scanHistory->allHistory();
    } else if (m_reading) {
        // The read under way serves this build too.
        co_return;
    } else {
        auto reading = readIntoScanHistory();
        scans = co_await reading;
    }
    // A screen that went away, or a load overtaken by a later one that already finished, changes nothing.
    if (!self || generation < m_appliedGeneration) {
        co_return;
    }
    m_appliedGeneration = generation;
    if (!scans) {
        m_states->setCurrentWidget(m_failure);
        Q_EMIT scansLoaded(false);
        co_return;
    }
    m_scans = scans;
    initializeStateValues(*scans);
    if (m_firstFrameDone) {
        showFrame();
    }
    Q_EMIT scansLoaded(true);
}

void HomeLayout::buildFrame() {
    auto* column = new QVBoxLayout(m_frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // App bar: flat, near-black, title on the left, the user button on the right.
    auto* appBar = new QFrame(m_frame);
    appBar->setObjectName(QStringLiteral("appBar"));
    appBar->setFixedHeight(64);
    auto* bar = new QHBoxLayout(appBar);
    bar->setContentsMargins(24, 0, 16, 0);
    bar->addWidget(namedLabel(QStringLiteral("Verdalis KErnvista"), QStringLiteral("appBarTitle"), appBar));
    bar->addStretch(1);

    auto* userButton = new QPushButton(appBar);
    userButton->setObjectName(QStringLiteral("userButton"));
    userButton->setCursor(Qt::PointingHandCursor);
    auto* userRow = new QHBoxLayout(userButton);
    userRow->setContentsMargins(8, 4, 8, 4);
    userRow->setSpacing(10);
    auto* picture = new QLabel(userButton);
    picture->setPixmap(avatar(36));
    userRow->addWidget(picture);
    auto* names = new QVBoxLayout();
    names->setSpacing(0);
    m_userName = namedLabel(QStringLiteral("User"), QStringLiteral("userName"), userButton);
    auto* logout = namedLabel(QStringLiteral("Logout"), QStringLiteral("logoutText"), userButton);
    names->addWidget(m_userName);
    names->addWidget(logout);
    userRow->addLayout(names);
    for (QLabel* label : {picture, m_userName, logout}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    userButton->setFixedSize(userRow->sizeHint() + QSize(40, 8));
    connect(userButton, &QPushButton::clicked, this, &HomeLayout::showLogoutDialog);
    bar->addWidget(userButton);
    column->addWidget(appBar);

    auto* body = new QHBoxLayout();
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);

    // Side menu: 300 wide, black, the dashboard over the three entries.
    auto* menu = new QFrame(m_frame);
    menu->setObjectName(QStringLiteral("sideMenu"));
    menu->setFixedWidth(300);
    auto* menuColumn = new QVBoxLayout(menu);
    menuColumn->setContentsMargins(0, 24, 0, 24);
    menuColumn->setSpacing(4);

    auto* dashboard = new QHBoxLayout();
    dashboard->setContentsMargins(16, 8, 16, 24);
    // A gap between the two figures, which share the width equally whatever their length.
    dashboard->setSpacing(kFigureGap);
    const auto addFigure = [&](const QString& caption, const QString& name) {
        auto* cell = new QVBoxLayout();
        cell->setSpacing(2);
        auto* number = namedLabel(QStringLiteral("0"), name, menu);
        number->setAlignment(Qt::AlignCenter);
        number->setFixedWidth(kFigureWidth);
        auto* text = new QLabel(caption, menu);
        text->setProperty("tone", QStringLiteral("dashboardCaption"));
        text->setAlignment(Qt::AlignCenter);
        cell->addWidget(number);
        cell->addWidget(text);
        dashboard->addLayout(cell, 1);
        return number;
    };
    m_totalDiagnosis = addFigure(QStringLiteral("Diagnosis"), QStringLiteral("totalDiagnosis"));
    m_totalCropStress = addFigure(QStringLiteral("Crop Stress"), QStringLiteral("totalCropStress"));
    menuColumn->addLayout(dashboard);

    for (int index = 0; index < menuLabels.size(); ++index) {
        auto* item = new MenuItem(
            menuLabels.at(index), false,
            [this, index] {
                resetHistoryStackOrder();
                if (m_controller) {
                    m_controller->updateSideMenuStackIndex(index);
                }
            },
            menu);
        m_menuItems.append(item);
        menuColumn->addWidget(item);
    }
    menuColumn->addStretch(1);
    body->addWidget(menu);

    // The page scrolls when the window is smaller than the page can be; it never widens the window.
    auto* pageScroll = new QScrollArea(m_frame);
    pageScroll->setObjectName(QStringLiteral("pageScroll"));
    pageScroll->setFrameShape(QFrame::NoFrame);
    // A holder, not a control: Tab goes from the menu straight into the page.
    pageScroll->setFocusPolicy(Qt::NoFocus);
    pageScroll->setWidgetResizable(true);
    auto* pageArea = new QWidget;
    pageArea->setObjectName(QStringLiteral("pageArea"));
    m_pageHost = new QVBoxLayout(pageArea);
    m_pageHost->setContentsMargins(0, 0, 0, 0);
    pageScroll->setWidget(pageArea);
    body->addWidget(pageScroll, 1);
    column->addLayout(body, 1);
}

void HomeLayout::fitFigure(QLabel* figure) {
    // The theme's size while the number fits its half of the menu; smaller for a long one, so that
    // the two never run together.
    const int wanted = figure->property("fittedSize").toInt();
    QFont font = figure->font();
    font.setBold(true);
    int size = kFigureFontSize;
    font.setPixelSize(size);
    while (size > kSmallestFigureFontSize &&
           QFontMetrics(font).horizontalAdvance(figure->text()) > kFigureWidth) {
        font.setPixelSize(--size);
    }
    if (size != wanted) {
        figure->setProperty("fittedSize", size);
        figure->setStyleSheet(size == kFigureFontSize ? QString()
                                                      : QStringLiteral("font-size: %1px;").arg(size));
    }
}

void HomeLayout::showFrame() {
    refreshFrame();
    m_states->setCurrentWidget(m_frame);
}

void HomeLayout::refreshFrame() {
    if (!m_controller || !m_firstFrameDone || !m_scans) {
        return;
    }
    const AppState& state = m_controller->appState();
    m_totalDiagnosis->setText(figure(state.totalDiagnosis));
    m_totalCropStress->setText(QString::number(state.totalCropStress));
    fitFigure(m_totalDiagnosis);
    fitFigure(m_totalCropStress);
    const QString userName = m_user ? m_user->name : QStringLiteral("User");
    if (m_userName->text() != userName) {
        m_userName->setText(userName);
        // The button grows with the name, so that a long one is not cut.
        if (auto* button = m_userName->parentWidget(); button != nullptr && button->layout() != nullptr) {
            // The nested column keeps its measure of the old name until told.
            for (int i = 0; i < button->layout()->count(); ++i) {
                if (QLayout* nested = button->layout()->itemAt(i)->layout()) {
                    nested->invalidate();
                }
            }
            button->setFixedSize(button->layout()->sizeHint() + QSize(40, 8));
        }
    }

    const int index = std::clamp(state.sideMenuStackIndex, 0, int(m_menuPages.size()) - 1);
    for (int i = 0; i < m_menuItems.size(); ++i) {
        m_menuItems.at(i)->setSelected(i == index);
    }
    // Only the selected page exists: switching drops the previous page with its own state.
    if (index != m_pageIndex || m_page.isNull()) {
        if (m_page) {
            m_pageHost->removeWidget(m_page);
            m_page->hide();
            m_page->deleteLater();
        }
        m_page = m_menuPages.at(index)();
        m_pageHost->addWidget(m_page);
        m_pageIndex = index;
        qCInfo(lcHomePages).noquote() << "showing" << menuLabels.at(index);
        if (m_syncPrompt) {
            // Once the new page has its place.
            QTimer::singleShot(0, m_syncPrompt, &SyncDataActionSnackBar::placeAtBottom);
        }
    }
}

QList<QRect> HomeLayout::statusAreas() const {
    QList<QRect> areas;
    const auto* diagnose = qobject_cast<const DiagnoseLayout*>(m_page.data());
    if (diagnose == nullptr || diagnose->form() == nullptr) {
        return areas;
    }
    const NewDiagnoseForm* form = diagnose->form();
    for (const QWidget* part :
         {static_cast<const QWidget*>(form->scanButton()), static_cast<const QWidget*>(form->missingLine()),
          static_cast<const QWidget*>(form->serviceStatus())}) {
        if (part != nullptr && part->isVisible()) {
            areas.append(QRect(part->mapTo(window(), QPoint(0, 0)), part->size()));
        }
    }
    return areas;
}

void HomeLayout::startAIService() {
    // Not awaited: the screen goes on while the process starts.
    m_aiService->startAIService();
}

void HomeLayout::listenToConnectivityChanges() {
    ::listenToConnectivityChanges([self = QPointer<HomeLayout>(this)](bool online) {
        if (self) {
            self->handleConnectivityChange(online);
        }
    });
}

QCoro::Task<> HomeLayout::handleConnectivityChange(bool online) {
    QPointer<HomeLayout> self(this);
    QList<History> scans;
    if (m_scanHistory->hasHistory()) {
        scans = m_scanHistory->allHistory();
    } else {
        try {
            QCoro::Task<QList<History>> reading = readScanHistory();
            scans = co_await reading;
        } catch (const std::exception& error) {
            qWarning("Reading the scans failed: %s", error.what());
        }
    }
    if (!self) {
        co_return;
    }
    // A change overtaken by a later one while the scans were read leaves the decision to that one.
    const bool current = connectivityWatch().lastOnline() == online;
    const bool unsynced = std::ranges::any_of(scans, [](const History& scan) { return !scan.isSynced; });
    bool prompted = false;
    if (current && unsynced) {
        setOnline(online);
        if (online && isVisible() && SyncDataActionSnackBar::current(this) == nullptr) {
            m_syncPrompt = showSyncDataActionSnackBar(
                this,
                [self] {
                    if (self) {
                        self->handleSyncData();
                    }
                },
                [] { ::stopListeningToConnectivityChanges(); });
            if (m_syncPrompt) {
                m_syncPrompt->setKeepClear([self] { return self ? self->statusAreas() : QList<QRect>(); });
            }
            prompted = true;
        }
    }
    Q_EMIT connectivityChangeHandled(online, prompted);
}

void HomeLayout::initialise() {
    QCoro::connect(runStartUpCheck(), this, [this] { Q_EMIT startUpCheckDone(); });
}

QCoro::Task<std::optional<User>> HomeLayout::getUser() {
    QPointer<HomeLayout> self(this);
    LocalDbServices store = m_localDb;
    QCoro::Task<QList<User>> reading = store.getUsers();
    const QList<User> users = co_await reading;
    if (users.isEmpty()) {
        co_return std::nullopt;
    }
    if (self) {
        setUser(users.first());
    }
    co_return users.first();
}

QCoro::Task<> HomeLayout::runStartUpCheck() {
    QPointer<HomeLayout> self(this);
    QPointer<ModalProgress> progress(ModalProgress::open(this));
    std::optional<User> user;
    bool read = false;
    try {
        QCoro::Task<std::optional<User>> reading = getUser();
        user = co_await reading;
        read = true;
    } catch (const std::exception& error) {
        qWarning("Reading the signed-in user failed: %s", error.what());
    }
    if (progress) {
        progress->finish();
    }
    if (!self || !read) {
        co_return;
    }
    if (!user) {
        // Nobody is signed in on this machine: the sign-in screen takes the home screen's place.
        Navigator* navigator = Navigator::instance();
        if (navigator != nullptr && navigator->currentPage() == this) {
            navigator->offNamed(QStringLiteral("AUTH_LAYOUT"));
        }
        co_return;
    }
    // The update check; its failure (offline, no build listed, a version that does not parse) shows
    // nothing and ends only this step.
    try {
        QCoro::Task<UpdateDialog*> offering = offerNewerBuild(this);
        co_await offering;
    } catch (const std::exception& error) {
        qInfo("No update check: %s", error.what());
    }
    if (!self) {
        co_return;
    }
    // Signed in during this run: the user's synced history comes down, whatever the update check found.
    if (m_controller && m_controller->isFirestoreAuthenticated()) {
        SyncController::instance().downloadSyncedHistory(user->token);
    }
}

void HomeLayout::startPollingAIService() {
    m_aiService->startPollingAIService();
}

void HomeLayout::stopListeningToConnectivityChanges() {
    ::stopListeningToConnectivityChanges();
}

void HomeLayout::cleanUpAIServicePolling() {
    // The service process keeps running for the next home screen; it ends with the application.
    m_aiService->cleanUpAIServicePolling();
}

void HomeLayout::showLogoutDialog() {
    auto* dialog = new LogoutDialog(window());
    // As a route above the home screen, so that the sign-in screen can take its place.
    if (Navigator* navigator = Navigator::instance()) {
        navigator->showDialog(dialog);
    } else {
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    }
}

void HomeLayout::handleSyncData() {
    // The work lives in the controller, which outlives this screen; its messages come back here.
    SyncController::instance().handleSyncData(m_controller);
}

void HomeLayout::connectCloudWork() {
    SyncController& sync = SyncController::instance();
    connect(&sync, &SyncController::messageRequested, this, [this](const SyncMessage& message) {
        showSimpleSnackBar(this, message.text,
                           {.bgColor = snackBarColor(message.tone), .duration = message.seconds});
    });
    connect(&sync, &SyncController::progressRequested, this, [this](const SyncMessage& message) {
        if (m_progressBar && SnackBar::current(this) == m_progressBar) {
            m_progressBar->setMessage(message.text);
            return;
        }
        m_progressBar = showSimpleSnackBar(
            this, message.text, {.bgColor = snackBarColor(message.tone), .duration = message.seconds});
    });
    connect(&sync, &SyncController::userRead, this, [this](const User& user) { setUser(user); });
    // New or changed scans: the totals and the History page read the store again.
    connect(&sync, &SyncController::cloudDataChanged, this, [this] {
        rebuild();
        if (m_controller) {
            m_controller->updateApplicationState();
        }
    });
}
