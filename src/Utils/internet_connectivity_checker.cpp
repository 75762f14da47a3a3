/*
 * Turns a connectivity backend's statuses into online or offline calls to a single handler,
 * through one watch shared by the process. The backend's signal and a queued first report both go
 * through onStatus, which passes on only changes. The free functions at the end use the shared
 * watch, which is created on first use, or replaced by useConnectivityMonitor.
 */
#include "Utils/internet_connectivity_checker.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

Q_LOGGING_CATEGORY(lcConnectivity, "verdalis.connectivity")

ConnectivityWatch::ConnectivityWatch(std::unique_ptr<ConnectivityBackend> monitor, QObject* parent)
    : QObject(parent), m_monitor(std::move(monitor)) {}

ConnectivityWatch::~ConnectivityWatch() {
    stopListening();
}

bool ConnectivityWatch::isOnlineNow() const {
    return isOnline(m_monitor->currentStatus());
}

void ConnectivityWatch::listen(ConnectivityHandler handler) {
    // Only one handler is served at a time, and an empty one just ends the current subscription.
    stopListening();
    if (!handler) {
        return;
    }
    m_handler = std::move(handler);
    // Ties the queued report to this subscription: if this is 5, stopListening() makes it 6 and
    // the report numbered 5 does nothing.
    const quint64 number = ++m_subscriptionNumber;
    m_subscription = connect(m_monitor.get(), &ConnectivityBackend::statusChanged, this,
                             [this](ConnectivityBackend::Status status) { onStatus(status); });
    // The first report comes from the event loop, after listen() has returned.
    QTimer::singleShot(0, this, [this, number] {
        if (number == m_subscriptionNumber && isListening()) {
            onStatus(m_monitor->currentStatus());
        }
    });
}

void ConnectivityWatch::stopListening() {
    disconnect(m_subscription);
    m_subscription = {};
    m_handler = nullptr;
    ++m_subscriptionNumber;
}

void ConnectivityWatch::onStatus(ConnectivityBackend::Status status) {
    const bool online = isOnline(status);
    if (online == m_lastOnline) {
        return;
    }
    // Stored before the handler runs, so a status arriving during the call is compared with the
    // new value.
    m_lastOnline = online;
    // A copy, so that a handler that stops or replaces the subscription is not torn down
    // while it runs.
    const ConnectivityHandler handler = m_handler;
    handler(online);
}

namespace {
QPointer<ConnectivityWatch>& processWatch() {
    // A QPointer turns null when the watch is destroyed with its parent, the application object,
    // so no dangling pointer is left.
    static QPointer<ConnectivityWatch> watch;
    return watch;
}
} // namespace

ConnectivityWatch& connectivityWatch() {
    if (processWatch().isNull()) {
        return useConnectivityMonitor(createConnectivityBackend());
    }
    return *processWatch();
}

ConnectivityWatch& useConnectivityMonitor(std::unique_ptr<ConnectivityBackend> monitor) {
    qCDebug(lcConnectivity) << "watching connectivity through" << monitor->name();
    // The old watch goes together with its handler, so a reference from connectivityWatch() must
    // not be kept across this call.
    delete processWatch().data();
    processWatch() = new ConnectivityWatch(std::move(monitor), QCoreApplication::instance());
    return *processWatch();
}

QCoro::Task<bool> checkConnectivity() {
    co_return connectivityWatch().isOnlineNow();
}

void listenToConnectivityChanges(ConnectivityHandler handler) {
    connectivityWatch().listen(std::move(handler));
}

void stopListeningToConnectivityChanges() {
    connectivityWatch().stopListening();
}
