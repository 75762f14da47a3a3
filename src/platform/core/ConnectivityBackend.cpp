#include "platform/core/ConnectivityBackend.h"

#include "platform/core/ConnectivityInformationBackend.h"
#include "platform/core/ConnectivityInterfaceMonitor.h"

std::unique_ptr<ConnectivityBackend> createConnectivityBackend() {
    if (std::unique_ptr<ConnectivityBackend> backend = ConnectivityInformationBackend::load()) {
        return backend;
    }
    return std::make_unique<ConnectivityInterfaceMonitor>();
}
