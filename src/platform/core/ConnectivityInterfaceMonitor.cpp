#include "platform/core/ConnectivityInterfaceMonitor.h"

#include <QHostAddress>
#include <QNetworkAddressEntry>
#include <algorithm>
#include <array>

namespace {

ConnectivityBackend::Status statusOfType(QNetworkInterface::InterfaceType type) {
    using Status = ConnectivityBackend::Status;
    switch (type) {
    case QNetworkInterface::Ethernet:
        return Status::Ethernet;
    case QNetworkInterface::Wifi:
        return Status::Wifi;
    case QNetworkInterface::Ppp:
    case QNetworkInterface::Ieee80216:
        return Status::Mobile;
    default:
        return Status::Other;
    }
}

bool isUsable(const ConnectivityInterfaceMonitor::Interface& nic) {
    const auto flags = nic.flags;
    return flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning) &&
           !flags.testFlag(QNetworkInterface::IsLoopBack) && nic.type != QNetworkInterface::Loopback &&
           nic.hasUsableAddress;
}

} // namespace

ConnectivityInterfaceMonitor::ConnectivityInterfaceMonitor(InterfaceLister lister,
                                                           std::chrono::milliseconds pollInterval,
                                                           QObject* parent)
    : ConnectivityBackend(parent), m_lister(std::move(lister)) {
    m_lastStatus = currentStatus();
    m_timer.setInterval(pollInterval);
    connect(&m_timer, &QTimer::timeout, this, &ConnectivityInterfaceMonitor::poll);
    m_timer.start();
}

ConnectivityBackend::Status ConnectivityInterfaceMonitor::currentStatus() const {
    return statusFrom(m_lister());
}

QString ConnectivityInterfaceMonitor::name() const {
    return QStringLiteral("interfaces");
}

void ConnectivityInterfaceMonitor::poll() {
    const Status status = currentStatus();
    if (status == m_lastStatus) {
        return;
    }
    m_lastStatus = status;
    Q_EMIT statusChanged(status);
}

ConnectivityBackend::Status ConnectivityInterfaceMonitor::statusFrom(const QList<Interface>& nics) {
    static constexpr std::array preference{Status::Ethernet, Status::Wifi, Status::Mobile, Status::Other};
    Status best = Status::None;
    for (const Interface& nic : nics) {
        if (!isUsable(nic)) {
            continue;
        }
        const Status status = statusOfType(nic.type);
        const auto rank = [](Status s) {
            return std::find(preference.begin(), preference.end(), s) - preference.begin();
        };
        if (best == Status::None || rank(status) < rank(best)) {
            best = status;
        }
    }
    return best;
}

QList<ConnectivityInterfaceMonitor::Interface> ConnectivityInterfaceMonitor::systemInterfaces() {
    QList<Interface> result;
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& systemNic : all) {
        Interface nic;
        nic.flags = systemNic.flags();
        nic.type = systemNic.type();
        const QList<QNetworkAddressEntry> entries = systemNic.addressEntries();
        nic.hasUsableAddress = std::any_of(entries.begin(), entries.end(), [](const QNetworkAddressEntry& e) {
            const QHostAddress ip = e.ip();
            return !ip.isNull() && !ip.isLoopback() && !ip.isLinkLocal();
        });
        result.append(nic);
    }
    return result;
}
