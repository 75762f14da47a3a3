#include "platform/core/ConnectivityInformationBackend.h"

std::unique_ptr<ConnectivityInformationBackend> ConnectivityInformationBackend::load() {
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        return nullptr;
    }
    QNetworkInformation* information = QNetworkInformation::instance();
    if (!information) {
        return nullptr;
    }
    return std::unique_ptr<ConnectivityInformationBackend>(new ConnectivityInformationBackend(information));
}

ConnectivityInformationBackend::ConnectivityInformationBackend(QNetworkInformation* information)
    : m_information(information) {
    const auto report = [this] {
        Q_EMIT statusChanged(currentStatus());
    };
    connect(information, &QNetworkInformation::reachabilityChanged, this, report);
    connect(information, &QNetworkInformation::transportMediumChanged, this, report);
    connect(information, &QObject::destroyed, this, [this] { m_information = nullptr; });
}

ConnectivityBackend::Status ConnectivityInformationBackend::currentStatus() const {
    if (!m_information) {
        return Status::None;
    }
    return statusFrom(m_information->reachability(), m_information->transportMedium());
}

QString ConnectivityInformationBackend::name() const {
    return m_information ? m_information->backendName() : QString();
}

ConnectivityBackend::Status
ConnectivityInformationBackend::statusFrom(QNetworkInformation::Reachability reachability,
                                           QNetworkInformation::TransportMedium medium) {
    using Reachability = QNetworkInformation::Reachability;
    using Medium = QNetworkInformation::TransportMedium;
    if (reachability == Reachability::Unknown || reachability == Reachability::Disconnected) {
        return Status::None;
    }
    switch (medium) {
    case Medium::Ethernet:
        return Status::Ethernet;
    case Medium::WiFi:
        return Status::Wifi;
    case Medium::Cellular:
        return Status::Mobile;
    case Medium::Bluetooth:
        return Status::Bluetooth;
    case Medium::Unknown:
        break;
    }
    return Status::Other;
}
