#pragma once

#include "services/DOSpacesSettings.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

class LocalDbServices;
class S3Client;
class SyncRequests;

// The object store of the scans' image files and of the installer builds. Its
// client and its LocalDbServices are process-wide, made on first use and kept.
class DOSpacesServices {
public:
    // Stores one image of the scan (its local id in decimal) under
    // IMAGE_PREFIX/USER_TOKEN/HISTORY_ID/UUID.jpg, readable by anyone, and
    // completes with the object's public address. The bytes go to a file of that
    // name in the temporary directory first, which is kept. Fails with the first
    // failing step's error: the file write, no local user, the store's answer.
    static QCoro::Task<QString> uploadHistoryImage(QString historyId, QByteArray bytes);
    // As uploadHistoryImage, but the PUT goes through the requests (which must outlive the call): the
    // file is written, hashed and named once, and every attempt PUTs that same file under that same
    // key, signed afresh, so an attempt whose answer was lost and the one after it leave one object.
    // The temporary file is removed once the upload has ended.
    static QCoro::Task<QString> uploadHistoryImage(QString historyId, QByteArray bytes,
                                                   SyncRequests& requests);

    // As above, under the file name given (the same for every attempt and every run of one image), the
    // bytes sent from memory: no copy of them is left anywhere, also when the process is killed.
    static QCoro::Task<QString> uploadHistoryImage(QString historyId, QString fileName, QByteArray bytes,
                                                   SyncRequests& requests);

    // The version text of the newest installer build listed under the build
    // prefix. Fails when listing fails, when no key names a build, or when two
    // versions cannot be compared.
    static QCoro::Task<QString> getLatestBuildVersion();

    // The client, made from DOSpacesSettings::load() at first use.
    static std::shared_ptr<const S3Client> client();
    // Replaces the client (a local store in tests); requests under way finish
    // with the old one.
    static void useSettings(DOSpacesSettings settings);

    // The object key of an uploaded image.
    static QString objectKey(const DOSpacesSettings& settings, const QString& userToken,
                             const QString& historyId, const QString& fileName);

private:
    static LocalDbServices& localDb();
};
