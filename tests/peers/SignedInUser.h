#pragma once

// Prepares the store of a program that a test starts as a person's machine is after a sign-in: setup
// complete and a signed-in User. Without a user the program opens the sign-in screen.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace signed_in_user {

inline const QString name = QStringLiteral("Ama Mensah");

// Runs tests/store_user with the program's environment (its data and key folders).
inline bool runStoreUser(const QProcessEnvironment& programEnvironment, const QStringList& arguments) {
    QProcess writer;
    writer.setProcessEnvironment(programEnvironment);
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(QStringLiteral(VERDALIS_BINARY_DIR "/tests/store_user"), arguments);
    return writer.waitForFinished(60'000) && writer.exitStatus() == QProcess::NormalExit &&
           writer.exitCode() == 0;
}

// Setup complete and a signed-in user. True when stored.
inline bool store(const QProcessEnvironment& programEnvironment, const QString& userName = name) {
    return runStoreUser(programEnvironment,
                        {userName, QStringLiteral("ama@example.com"), QStringLiteral("stored-password"),
                         QStringLiteral("user-document-id")});
}

// Only the completed setup: the program opens the sign-in screen.
inline bool storeSetupOnly(const QProcessEnvironment& programEnvironment) {
    return runStoreUser(programEnvironment, {QStringLiteral("--setup-only")});
}

} // namespace signed_in_user
