// The keyboard on every page: Tab goes only to controls that act, and Enter, Return and Space act on
// each focused button. The pages are shown as the shell shows them; the buttons' own actions are
// disconnected first, so that pressing them does nothing but report the press.

#include "Controllers/MainController.h"
#include "Controllers/SetupDone.h"
#include "Layouts/AuthLayout.h"
#include "Layouts/HomeLayout.h"
#include "Layouts/SetupLayout.h"
#include "Pages/Auth/LoginPage.h"
#include "Pages/diagnosis/filePicker.h"
#include "Pages/tst_history_layout_support.h"
#include "Themes/app_theme.h"
#include "Utils/controller_bindings.h"
#include "Utils/internet_connectivity_checker.h"
#include "app/MyApp.h"
#include "app/Navigator.h"
#include "controls/ButtonKeyActivation.h"
#include "controls/MenuItem.h"
#include "services/AccountFlows.h"
#include "support/ConnectivityFake.h"
#include "support/ShownHome.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <memory>

using namespace history_test;

namespace {

enum class Page {
    SignIn,
    Registration,
    SetupConsent,
    Diagnose,
    HistoryList,
    HistoryDetails,
    HistoryEdit,
    About
};

MainController& controller() {
    return ControllerBindings::instance().mainController();
}

// What Tab may stop at: something that takes a press, a choice or typing.
bool acts(const QWidget* widget) {
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QAbstractSlider*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QTabBar*>(widget) || qobject_cast<const QAbstractItemView*>(widget) ||
           qobject_cast<const QTextBrowser*>(widget) || qobject_cast<const MenuItem*>(widget) ||
           qobject_cast<const filePicker*>(widget);
}

QString describe(const QWidget* widget) {
    QString text;
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        text = button->text();
    }
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(), text);
}

// The widgets Tab visits in the window, in order, once round.
QList<QWidget*> tabChain(QWidget* window) {
    QList<QWidget*> chain;
    window->activateWindow();
    QApplication::setActiveWindow(window);
    for (int step = 0; step < 200; ++step) {
        QWidget* from = QApplication::focusWidget();
        QTest::keyClick(from != nullptr ? from : window, Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        // A text with links keeps the focus while Tab goes from link to link.
        if (now != nullptr && !chain.isEmpty() && now == chain.last()) {
            continue;
        }
        if (now == nullptr || chain.contains(now)) {
            break;
        }
        chain.append(now);
    }
    return chain;
}

} // namespace

class TestKeyboardActivation : public QObject {
    Q_OBJECT

    support::FakeConnectivityBackend* m_monitor = nullptr;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<HomeLayout> m_home;
    std::unique_ptr<ButtonKeyActivation> m_keys;

    // The window that shows the page, as the shell builds it.
    QWidget* show(Page page) {
        if (page == Page::SignIn || page == Page::Registration) {
            // Through the shell, which also installs the key handling.
            setup_done::record();
            auto app = std::make_unique<MyApp>();
            app->resize(1280, 720);
            app->show();
            MyApp* shown = app.get();
            m_window = std::move(app);
            if (!QTest::qWaitFor(
                    [&] { return shown->navigator()->currentRoute() == QStringLiteral("/AUTH_LAYOUT"); },
                    20'000)) {
                return nullptr;
            }
            if (page == Page::Registration) {
                auto* layout = qobject_cast<AuthLayout*>(shown->navigator()->currentPage());
                qobject_cast<LoginPage*>(layout->currentPage())->signupLink()->click();
            }
            return shown;
        }
        m_keys = std::make_unique<ButtonKeyActivation>();
        qApp->installEventFilter(m_keys.get());
        if (page == Page::SetupConsent) {
            m_window = std::make_unique<SetupLayout>();
            m_window->resize(1280, 720);
            m_window->show();
            return m_window.get();
        }
        m_home = support::shownHome();
        if (!m_home || !QTest::qWaitFor([] { return controller().appState().isDefaultHomeSet(); }, 20'000)) {
            return nullptr;
        }
        switch (page) {
        case Page::Diagnose:
            controller().updateSideMenuStackIndex(0);
            break;
        case Page::HistoryList:
        case Page::HistoryDetails:
        case Page::HistoryEdit: {
            const History scan = storeScan(QStringLiteral("North block"), 1, 0, 0);
            storeImage(scan, {1, true, false, false, 5.6557387, -0.1582376});
            controller().updateSideMenuStackIndex(1);
            if (page != Page::HistoryList) {
                controller().updateSelectedHistory(scan);
                controller().updateHistoryStackIndex(page == Page::HistoryDetails ? 1 : 2);
            }
            break;
        }
        case Page::About:
            controller().updateSideMenuStackIndex(2);
            break;
        default:
            break;
        }
        QTest::qWait(200);
        return m_home.get();
    }

private Q_SLOTS:
    void initTestCase() {
        AppTheme::apply(*qApp, AppTheme::dark(), AppTheme::dark());
        auto monitor = std::make_unique<support::FakeConnectivityBackend>(ConnectivityBackend::Status::None);
        m_monitor = monitor.get();
        useConnectivityMonitor(std::move(monitor));
    }

    void init() {
        clearStore();
        support::await(account_flows::forgetLocalAccount());
    }

    void cleanup() {
        m_home.reset();
        m_window.reset();
        m_keys.reset();
    }

    void everyPageTakesTheKeyboard_data() {
        QTest::addColumn<Page>("page");
        QTest::addColumn<QStringList>("mustReach"); // object names or texts Tab has to reach
        QTest::newRow("sign-in") << Page::SignIn
                                 << QStringList{QStringLiteral("Signup"), QStringLiteral("Login")};
        QTest::newRow("registration")
            << Page::Registration << QStringList{QStringLiteral("Signin"), QStringLiteral("Signup")};
        QTest::newRow("setup consent")
            << Page::SetupConsent << QStringList{QStringLiteral("Later"), QStringLiteral("Continue")};
        QTest::newRow("diagnose") << Page::Diagnose
                                  << QStringList{QStringLiteral("scanNameField"),
                                                 QStringLiteral("userButton")};
        QTest::newRow("history list")
            << Page::HistoryList
            << QStringList{QStringLiteral("historyBackButton"), QStringLiteral("syncDataButton")};
        QTest::newRow("history details")
            << Page::HistoryDetails
            << QStringList{QStringLiteral("historyBackButton"), QStringLiteral("myLocationButton")};
        QTest::newRow("history edit")
            << Page::HistoryEdit << QStringList{QStringLiteral("historyBackButton")};
        QTest::newRow("about") << Page::About
                               << QStringList{QStringLiteral("aboutText"), QStringLiteral("userButton")};
    }

    void everyPageTakesTheKeyboard() {
        QFETCH(Page, page);
        QFETCH(QStringList, mustReach);
        QWidget* window = show(page);
        QVERIFY(window != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(window));

        const QList<QWidget*> chain = tabChain(window);
        QVERIFY(!chain.isEmpty());
        QStringList reached;
        for (const QWidget* widget : chain) {
            QVERIFY2(acts(widget), qPrintable(QStringLiteral("Tab stops at ") + describe(widget)));
            reached << widget->objectName();
            if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
                reached << button->text();
            }
        }
        for (const QString& wanted : mustReach) {
            QVERIFY2(reached.contains(wanted), qPrintable(wanted));
        }

        for (QWidget* widget : chain) {
            auto* button = qobject_cast<QAbstractButton*>(widget);
            if (button == nullptr) {
                continue;
            }
            auto* tool = qobject_cast<QToolButton*>(button);
            auto* push = qobject_cast<QPushButton*>(button);
            QMenu* menu = tool != nullptr ? tool->menu() : push != nullptr ? push->menu() : nullptr;
            button->setFocus(Qt::TabFocusReason);
            QVERIFY2(button->hasFocus(), qPrintable(describe(button)));
            if (menu != nullptr) {
                // A drop-down opens its menu on Enter.
                QSignalSpy opened(menu, &QMenu::aboutToShow);
                QTimer::singleShot(50, menu, &QMenu::close);
                QTest::keyClick(button, Qt::Key_Return);
                QVERIFY2(opened.size() == 1, qPrintable(describe(button)));
                continue;
            }
            QObject::disconnect(button, &QAbstractButton::clicked, nullptr, nullptr);
            QSignalSpy clicked(button, &QAbstractButton::clicked);
            QTest::keyClick(button, Qt::Key_Return);
            QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
            QTest::keyClick(button, Qt::Key_Space);
            QVERIFY2(clicked.size() == 3,
                     qPrintable(describe(button) + QStringLiteral(": %1 of 3 presses").arg(clicked.size())));
        }
    }
};

QTEST_MAIN(TestKeyboardActivation)
#include "tst_keyboard_activation.moc"
