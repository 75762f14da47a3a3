#pragma once

// A connection monitor the test reports through, in place of the platform's.

#include "platform/core/ConnectivityBackend.h"

namespace support {

class FakeConnectivityBackend : public ConnectivityBackend {
public:
    explicit FakeConnectivityBackend(Status status = Status::None) : m_status(status) {}

    Status currentStatus() const override { return m_status; }
    QString name() const override { return QStringLiteral("fake"); }

    void report(Status status) {
        m_status = status;
        Q_EMIT statusChanged(status);
    }

private:
    Status m_status;
};

} // namespace support
