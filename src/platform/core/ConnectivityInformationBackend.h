#pragma once

#include "platform/core/ConnectivityBackend.h"

#include <QNetworkInformation>

// The platform's connectivity monitor through QNetworkInformation.
class ConnectivityInformationBackend : public ConnectivityBackend {
    Q_OBJECT
public:
    // Null when no backend that reports reachability loads on this machine.
    static std::unique_ptr<ConnectivityInformationBackend> load();

    Status currentStatus() const override;
    QString name() const override;

    // An unknown reachability counts as no connection: nothing has been reported yet.
    static Status statusFrom(QNetworkInformation::Reachability reachability,
                             QNetworkInformation::TransportMedium medium);

private:
    explicit ConnectivityInformationBackend(QNetworkInformation* information);

    QNetworkInformation* m_information;
};
