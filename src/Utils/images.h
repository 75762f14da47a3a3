#pragma once

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

// Image files and bytes for the cloud forms and the object storage.

// The bytes of a picture at the object store's public address. The address must lie at the public
// origin (scheme, host and port) of the object store's addresses as DOSpacesSettings builds them, and
// a redirect is followed only within it; the body may hold at most the annotated image's bound and
// must be an image by its content (isImageContent). A refused address, redirect, size or content
// fails with AppError before or without storing anything; a failed request or an answer of 400 or
// above with HttpError.
QCoro::Task<QByteArray> downloadImage(QString url);
// The same from the origin of `allowed` under that bound.
QCoro::Task<QByteArray> downloadImage(QString url, QUrl allowed, qint64 maxBytes);

// The scheme, host and port (the scheme's default where none is given) are those of `allowed`.
bool isSameOrigin(const QUrl& address, const QUrl& allowed);
// A JPEG, PNG or WebP signature and a header Qt's image reader accepts.
bool isImageContent(const QByteArray& bytes);

// The packaged "assets/placeholder.png", read once per process from the application's own assets
// (not from the working directory). Fails (AppError Io) when it cannot be read; nothing is kept then.
QByteArray placeholderImage();

// Writes the bytes to a file of that name directly in the user's temporary directory, off the UI
// thread, and gives its path. A name with a directory part is refused (AppError Io).
QCoro::Task<QString> saveImage(QByteArray bytes, QString fileName);
