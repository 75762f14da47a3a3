#pragma once

#include "platform/core/ConnectivityBackend.h"

#include <QObject>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

using ConnectivityHandler = std::function<void(bool online)>;

// Turns a monitor's status reports into changes of one truth value, online, for one
// handler at a time. Online is any kind of connection; reachability of the internet is
// not tested.
//
// The remembered value starts as offline, and subscribing counts the status found at that
// moment as the first report: a start while online therefore reaches the handler at
// once (a start while offline does not).
class ConnectivityWatch : public QObject {
    Q_OBJECT
public:
    explicit ConnectivityWatch(std::unique_ptr<ConnectivityBackend> monitor, QObject* parent = nullptr);
    ~ConnectivityWatch() override;

    static bool isOnline(ConnectivityBackend::Status status) {
        return status != ConnectivityBackend::Status::None;
    }

    bool isOnlineNow() const;
    // Subscribes the handler in place of any earlier one. The handler is called, on this
    // object's thread, only with values that differ from the last one passed on; the
    // status at subscription is delivered from the event loop, never from inside here.
    void listen(ConnectivityHandler handler);
    void stopListening();
    bool isListening() const { return static_cast<bool>(m_handler); }
    // Survives subscriptions: a new subscriber hears only of changes from it.
    bool lastOnline() const { return m_lastOnline; }
    ConnectivityBackend& monitor() const { return *m_monitor; }

private:
    void onStatus(ConnectivityBackend::Status status);

    std::unique_ptr<ConnectivityBackend> m_monitor;
    QMetaObject::Connection m_subscription;
    ConnectivityHandler m_handler;
    quint64 m_subscriptionNumber = 0;
    bool m_lastOnline = false;
};

// The process's watch over the system monitor, created on first use.
ConnectivityWatch& connectivityWatch();
// Puts the process's watch over the given monitor in place of the current one (tests feed their own).
// The subscription and the remembered value start afresh.
ConnectivityWatch& useConnectivityMonitor(std::unique_ptr<ConnectivityBackend> monitor);

// True when the system monitor reports any kind of connection now.
QCoro::Task<bool> checkConnectivity();
void listenToConnectivityChanges(ConnectivityHandler handler);
void stopListeningToConnectivityChanges();
