#include "services/AIServiceHost.h"

#include "Controllers/MainController.h"
#include "Utils/RepeatingAnimation.h"
#include "entities/SettingsKeys.h"
#include "services/AIServiceSettings.h"
#include "services/ai_services.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringDecoder>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

const QString kStartFailedMarker = QStringLiteral("timeout");
constexpr std::chrono::milliseconds kAnimationLeg{10000};
constexpr std::chrono::milliseconds kLongestHealthRequest{5000};

} // namespace

AIServiceHost::AIServiceHost(MainController& controller, QObject* parent)
    : QObject(parent), m_controller(&controller) {
    m_pollTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_pollTimer, &QTimer::timeout, this, [this] { checkServerStatus(); });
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

    // The process object belongs to its own handlers and is never stopped by the application:
    // it is released only once the service has exited.
    auto* process = new QProcess();
    process->setProgram(python);
    process->setArguments({QStringLiteral("-m"), QStringLiteral("flask"), QStringLiteral("run")});
    process->setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Flask takes its port from here; the default address gives Flask's own default, 5000.
    environment.insert(QStringLiteral("FLASK_RUN_PORT"), QString::number(address.port(5000)));
    process->setProcessEnvironment(environment);

    QPointer<MainController> controller = m_controller;
    auto errorText = std::make_shared<QStringDecoder>(QStringDecoder::Utf8);
    QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                     [process] { process->readAllStandardOutput(); });
    QObject::connect(
        process, &QProcess::readyReadStandardError, process, [process, errorText, controller, self] {
            const QString chunk = errorText->decode(process->readAllStandardError());
            if (!chunk.contains(kStartFailedMarker)) {
                return;
            }
            if (controller) {
                controller->appState().isAIServiceStartFailed = true;
                controller->updateApplicationState();
            }
            if (self) {
                Q_EMIT self->messageRequested(
                    QStringLiteral("Failed to start AI Service. Connect to the internet and try again"),
                    MessageTone::Failure);
            }
        });
    QObject::connect(process, &QProcess::started, process, [process, self] {
        if (self) {
            Q_EMIT self->processStarted(process->processId());
        }
    });
    QObject::connect(process, &QProcess::finished, process, [process, self](int exitCode) {
        // Any exit changes nothing: no restart, and the poll goes on.
        if (self) {
            Q_EMIT self->processExited(exitCode);
        }
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, self](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart) {
                             process->deleteLater(); // no process runs; nothing is shown
                             return;
                         }
                         if (error != QProcess::Crashed && self) {
                             Q_EMIT self->messageRequested(QStringLiteral("Failed to start AI service"),
                                                           MessageTone::Default);
                         }
                     });
    m_process = process;
    process->start();
}

void AIServiceHost::stopStartedService() {
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        m_process->waitForFinished(5000);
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
    const QJsonDocument answer = QJsonDocument::fromJson(body.toUtf8());
    if (!answer.isObject() || answer.object().value(QLatin1String("status")) != QLatin1String("OK")) {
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
