#pragma once

#include <QObject>
#include <QString>
#include <memory>

// The machine's connection status as an operating-system monitor reports it, and its
// changes. The connectivity watch sits on one of these; tests feed their own.
class ConnectivityBackend : public QObject {
    Q_OBJECT
public:
    enum class Status { None, Ethernet, Wifi, Mobile, Bluetooth, Other };
    Q_ENUM(Status)

    using QObject::QObject;

    virtual Status currentStatus() const = 0;
    // For diagnostics: which monitor this is.
    virtual QString name() const = 0;

Q_SIGNALS:
    // Sent on every report of the monitor, also when the status did not change.
    void statusChanged(ConnectivityBackend::Status status);
};

// The system's monitor: QNetworkInformation with a backend that reports reachability
// when one loads, otherwise our own watch over the network interfaces.
std::unique_ptr<ConnectivityBackend> createConnectivityBackend();
