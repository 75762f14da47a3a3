#pragma once

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

// Image files and bytes for the cloud forms and the object storage.

// The body of a successful GET of the address. Only http and https addresses are fetched; any other
// fails (AppError), and so does a failed request or an answer other than success (HttpError).
QCoro::Task<QByteArray> downloadImage(QString url);

// The packaged "assets/placeholder.png", read once per process from the application's own assets
// (not from the working directory). Fails (AppError Io) when it cannot be read; nothing is kept then.
QByteArray placeholderImage();

// Writes the bytes to a file of that name directly in the user's temporary directory, off the UI
// thread, and gives its path. A name with a directory part is refused (AppError Io).
QCoro::Task<QString> saveImage(QByteArray bytes, QString fileName);
