#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>

// How a child process of the setup ended.
struct SetupChildResult {
    // False when the program could not be started (errorString says why) or its owner went away.
    bool started = false;
    bool crashed = false;
    int exitCode = -1;
    QString errorString;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Which output streams are handed on, decoded as UTF-8, as they arrive.
enum class SetupOutput { None, StandardOutput, Both };

// Runs a program with its arguments (no shell, the inherited environment) until it ends, without
// blocking the thread and without a time limit. Both streams are collected. Each chunk of the chosen
// streams goes to onChunk as it arrives. The process belongs to `owner`: when the owner goes away the
// process is ended and the task completes as not started.
QCoro::Task<SetupChildResult> runSetupChild(QObject* owner, QString program, QStringList arguments,
                                            SetupOutput forwarded = SetupOutput::None,
                                            std::function<void(const QString&)> onChunk = {});
