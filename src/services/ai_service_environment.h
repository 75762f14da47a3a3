#pragma once

#include <QProcessEnvironment>
#include <QStringList>

// The environment the AI service child runs in: the application's own without its secrets and cloud
// settings, so that the service, and whatever it runs, never sees them. Every VERDALIS_*, FIREBASE_*
// and FIRESTORE_* variable goes, but for the service's own settings (its README's VERDALIS_AI_*
// variables); Flask's port is set to the address's.
QProcessEnvironment aiServiceEnvironment(const QProcessEnvironment& application, int port);

// The variables of the application's that the service reads.
QStringList aiServiceVariables();
