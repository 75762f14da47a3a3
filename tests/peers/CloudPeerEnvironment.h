#pragma once

// Points this process's cloud clients at the local peers through the environment (so that child
// processes, such as a second device, read the same peers) and starts the document and sign-in clients.

#include "peers/CloudEmulators.h"
#include "peers/s3/S3PeerProcess.h"
#include "services/FirebaseAuthClient.h"
#include "services/FirebaseSettings.h"
#include "services/FirestoreClient.h"
#include "services/InMemoryTokenStore.h"

#include <QString>
#include <memory>

namespace cloud_peers {

// host:port of each emulator (or of a front placed before one), and the object store peer. Waits
// between attempts are kept short.
inline void useCloudPeers(const QString& authHost, const QString& firestoreHost, const S3PeerProcess& s3) {
    qputenv("FIREBASE_AUTH_EMULATOR_HOST", authHost.toUtf8());
    qputenv("FIRESTORE_EMULATOR_HOST", firestoreHost.toUtf8());
    qputenv("VERDALIS_FIREBASE_PROJECT_ID", projectId.toUtf8());
    qputenv("VERDALIS_SPACES_ENDPOINT", s3.endpoint().toUtf8());
    qputenv("VERDALIS_SPACES_ACCESS_KEY_ID", S3PeerProcess::kAccessKeyId);
    qputenv("VERDALIS_SPACES_SECRET_ACCESS_KEY", S3PeerProcess::kSecretAccessKey);
    qputenv("VERDALIS_SYNC_BACKOFF_BASE_MS", "10");
    qputenv("VERDALIS_SYNC_BACKOFF_CAP_MS", "40");
    const FirebaseSettings settings = FirebaseSettings::load();
    FirebaseAuthClient::initialize(settings, std::make_shared<InMemoryTokenStore>());
    FirestoreClient::initialize(settings, FirebaseAuthClient::instance());
}

} // namespace cloud_peers
