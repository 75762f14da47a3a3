#pragma once

#include "platform/core/ConnectivityBackend.h"

#include <QList>
#include <QNetworkInterface>
#include <QTimer>
#include <chrono>
#include <functional>

// Our own monitor for machines where no QNetworkInformation backend loads: it looks at
// the network interfaces on a timer and reports when the status it finds changes.
class ConnectivityInterfaceMonitor : public ConnectivityBackend {
    Q_OBJECT
public:
    // What the monitor needs to know of one interface.
    struct Interface {
        QNetworkInterface::InterfaceFlags flags;
        QNetworkInterface::InterfaceType type = QNetworkInterface::Unknown;
        // Holds an address other than loopback and link-local, so it can carry traffic
        // beyond the cable.
        bool hasUsableAddress = false;
    };
    using InterfaceLister = std::function<QList<Interface>()>;

    static constexpr std::chrono::milliseconds kPollInterval{2000};

    explicit ConnectivityInterfaceMonitor(InterfaceLister lister = systemInterfaces,
                                          std::chrono::milliseconds pollInterval = kPollInterval,
                                          QObject* parent = nullptr);

    Status currentStatus() const override;
    QString name() const override;

    // Connected through the first interface that is up, running, not loopback and has a
    // usable address; wired before wireless before anything else.
    static Status statusFrom(const QList<Interface>& nics);
    static QList<Interface> systemInterfaces();

private:
    void poll();

    InterfaceLister m_lister;
    QTimer m_timer;
    Status m_lastStatus;
};
