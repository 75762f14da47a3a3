#pragma once

#include <QString>
#include <QUrl>

// Where the authentication and document-store clients go, and with which project. The Web API key and
// the project id come from the settings file (group "firebase": webApiKey, projectId) and the
// environment (VERDALIS_FIREBASE_API_KEY, VERDALIS_FIREBASE_PROJECT_ID), which wins. The emulator
// variables FIREBASE_AUTH_EMULATOR_HOST and FIRESTORE_EMULATOR_HOST ("host:port", plain HTTP) point
// the clients at local emulators. None of it is ever written to the console.
struct FirebaseSettings {
    QString webApiKey;
    QString projectId;
    QString authEmulatorHost;
    QString firestoreEmulatorHost;

    static FirebaseSettings load();

    bool usesEmulators() const { return !authEmulatorHost.isEmpty() || !firestoreEmulatorHost.isEmpty(); }
    // The key sent with every authentication call: an emulator takes any, so one stands in when unset.
    QString effectiveApiKey() const;
    // The project the document store is asked for: an emulator needs a "demo-" project when unset.
    QString effectiveProjectId() const;

    // "https://identitytoolkit.googleapis.com/v1", or its place on the emulator.
    QUrl identityToolkitBase() const;
    // "https://securetoken.googleapis.com/v1", or its place on the emulator.
    QUrl secureTokenBase() const;
    // "https://firestore.googleapis.com/v1", or its place on the emulator.
    QUrl firestoreBase() const;
};
