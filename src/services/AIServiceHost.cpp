#include "services/AIServiceHost.h"

#include "Controllers/MainController.h"
#include "Utils/RepeatingAnimation.h"
#include "entities/SettingsKeys.h"
#include "services/AIServiceProcess.h"
#include "services/AIServiceSettings.h"
#include "services/ai_service_environment.h"
#include "services/ai_service_health.h"
#include "services/ai_services.h"

#include <QLoggingCategory>
#include <QProcessEnvironment>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

Q_LOGGING_CATEGORY(lcAIServiceHost, "verdalis.aiservice")

const QString kStartFailedMarker = QStringLiteral("timeout");
constexpr std::chrono::milliseconds kAnimationLeg{10000};
constexpr std::chrono::milliseconds kLongestHealthRequest{5000};
// Whether a service answers before one is started: one that runs answers at once.
constexpr std::chrono::milliseconds kLongestProbe{2000};

} // namespace

AIServiceHost::AIServiceHost(MainController& controller, QObject* parent)
    : QObject(parent), m_controller(&controller), m_process(&AIServiceProcess::of(controller)) {
    m_pollTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_pollTimer, &QTimer::timeout, this, [this] { checkServerStatus(); });
    connect(m_process, &AIServiceProcess::started, this, &AIServiceHost::processStarted);
    connect(m_process, &AIServiceProcess::exited, this, &AIServiceHost::processExited);
    connect(m_process, &AIServiceProcess::errorOutput, this, &AIServiceHost::handleErrorOutput);
    connect(m_process, &AIServiceProcess::exitedUnexpectedly, this, &AIServiceHost::handleUnexpectedExit);
    connect(m_process, &AIServiceProcess::waitFailed, this, [this] {
        Q_EMIT messageRequested(QStringLiteral("Failed to start AI service"), MessageTone::Default);
    });
}

AIServiceHost::~AIServiceHost() = default;

QCoro::Task<QString> AIServiceHost::getDeviceSpecificPython() {
#if defined(Q_OS_MACOS)
    co_return QStringLiteral("python3");
#else
    const std::optional<Settings> recorded =
        co_await m_store.getSettingByKey(QString(SettingsKeys::pythonCommand));
#if defined(Q_OS_WIN)
    co_return recorded ? recorded->value : QString();
#else
    // Debian and many other systems have no "python" command.
    co_return recorded && !recorded->value.isEmpty() ? recorded->value : QStringLiteral("python3");
#endif
#endif
}

QCoro::Task<> AIServiceHost::startAIService() {
    QPointer<AIServiceHost> self(this);
    const QString python = co_await getDeviceSpecificPython();
    if (!self) {
        co_return;
    }
    const QString folder = m_folderOverride ? *m_folderOverride : co_await AIServiceSettings::folder(m_store);
    if (!self) {
        co_return;
    }
    const QUrl address = co_await AIServiceSettings::address(m_store);
    if (!self || python.isEmpty()) {
        co_return;
    }
    m_address = address;
    if (!m_process || m_process->isRunning()) {
        co_return; // started by an earlier home screen of this session
    }
    const bool answering = co_await isServiceAnswering(address);
    if (!self || !m_process) {
        co_return;
    }
    if (answering) {
        qCInfo(lcAIServiceHost).noquote()
            << QStringLiteral("A service already answers at %1; using it, not starting one")
                   .arg(address.toString());
        co_return;
    }

    QProcessEnvironment environment =
        aiServiceEnvironment(QProcessEnvironment::systemEnvironment(), address.port(5000));
    // No bytecode beside the service: an installed one is read-only, and stays unchanged under root too.
    environment.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
    m_process->start(AIServiceProcess::Launch{
        python, {QStringLiteral("-m"), QStringLiteral("flask"), QStringLiteral("run")}, folder, environment});
}

QCoro::Task<bool> AIServiceHost::isServiceAnswering(QUrl address) {
    try {
        const QString body = co_await getData(address, kLongestProbe);
        co_return parseHealthAnswer(body).ready;
    } catch (const AppError&) {
        co_return false;
    }
}

void AIServiceHost::handleErrorOutput(const QString& chunk) {
    if (!chunk.contains(kStartFailedMarker)) {
        return;
    }
    if (m_controller) {
        m_controller->appState().isAIServiceStartFailed = true;
        m_controller->updateApplicationState();
    }
    Q_EMIT messageRequested(
        QStringLiteral("Failed to start AI Service. Connect to the internet and try again"),
        MessageTone::Failure);
}

void AIServiceHost::handleUnexpectedExit(int /*exitCode*/, bool restarting) {
    // A service that is gone is no longer online: the form shows it starting again, or failed for good.
    if (m_controller) {
        m_controller->appState().markAIServiceOffline();
        m_controller->appState().isAIServiceStartFailed = !restarting;
        m_controller->updateApplicationState();
    }
    if (!restarting && m_process && m_process->restartLimit() > 0) {
        Q_EMIT messageRequested(
            QStringLiteral("Failed to start AI Service. Connect to the internet and try again"),
            MessageTone::Failure);
    }
    if (m_pollStarted) {
        startPollingAIService(); // as at start-up: the first request one period from now
    }
}

void AIServiceHost::stopStartedService() {
    if (m_process) {
        m_process->stop();
    }
}

void AIServiceHost::startPollingAIService() {
    if (m_controller) {
        auto animation = std::make_unique<RepeatingAnimation>(kAnimationLeg);
        animation->start();
        m_animation = animation.get();
        m_controller->appState().setAiServiceAnimationController(std::move(animation));
        m_controller->updateApplicationState();
    }
    m_pollStarted = true;
    m_pollTimer.start(m_pollPeriod);
}

QCoro::Task<> AIServiceHost::checkServerStatus() {
    QPointer<AIServiceHost> self(this);
    if (!m_address) {
        m_address = co_await AIServiceSettings::address(m_store);
        if (!self) {
            co_return;
        }
    }
    const QUrl address = *m_address;
    QString body;
    try {
        body = co_await getData(address, std::min(m_pollPeriod, kLongestHealthRequest));
    } catch (const AppError&) {
        co_return; // not ready yet; the next tick tries again
    }
    if (!self) {
        co_return;
    }
    if (!parseHealthAnswer(body).ready) {
        co_return;
    }
    m_pollTimer.stop();
    if (m_controller) {
        m_controller->appState().markAIServiceOnline();
    }
    std::fputs("server is online\n", m_console);
    std::fflush(m_console);
    if (m_controller) {
        m_controller->updateApplicationState();
    }
    Q_EMIT serviceOnline();
}

void AIServiceHost::cleanUpAIServicePolling() {
    m_pollStarted = false;
    m_pollTimer.stop();
    if (m_animation) {
        m_animation->stop();
        if (m_controller && m_controller->appState().hasAiServiceAnimationController() &&
            &m_controller->appState().aiServiceAnimationController() == m_animation.data()) {
            m_controller->appState().setAiServiceAnimationController(nullptr);
        }
        m_animation.clear();
    }
}
