#pragma once

#include "services/FirebaseSettings.h"
#include "services/HttpRequest.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

class FirebaseAuthClient;

// A document of the store: its full name ("projects/P/databases/(default)/documents/users/ID") and its
// fields, each value of the kind it was stored as (see firestore_values), and when the store created it
// and last changed it (RFC 3339 text in UTC, as the store sent it; empty when it sent none).
struct FirestoreDocument {
    QString name;
    QVariantMap fields;
    QString createTime;
    QString updateTime;

    // The last component of the name.
    QString id() const;
    // The creation time in nanoseconds since the epoch, for ordering documents; 0 when the text is
    // missing or not a time.
    qint64 createdAtNanoseconds() const;
    // The same for the last change; the creation time when the store sent no update time.
    qint64 updatedAtNanoseconds() const;
};

// One write of a commit: the named document's masked fields set to the map's values (a masked field
// the map lacks is deleted), the document made when it is missing. Sent again it changes nothing more.
struct FirestoreWrite {
    QString documentName;
    QVariantMap fields;
    QStringList fieldMask;
};

// The process-wide client of Cloud Firestore's REST API for the project's default database. Every
// request carries the authentication client's current ID token and fails (AppError State) without
// one; refusals and failed requests throw HttpError. Paths are relative to the document root, their
// components joined with "/"; each component is sent percent-encoded.
class FirestoreClient {
public:
    FirestoreClient(FirebaseSettings settings, FirebaseAuthClient* authClient);

    static void initialize(FirebaseSettings settings, FirebaseAuthClient* authClient);
    static FirestoreClient* instance();

    // A new document with a freshly drawn id in the collection.
    QCoro::Task<FirestoreDocument> createDocument(QStringList collectionPath, QVariantMap map);
    // A new document under the id, drawn for this one document (newDocumentId). A create that finds the
    // id taken is done: an earlier send of this same create made it and its answer was lost, so
    // sending it again (the network layer's own resend, or a retry) never makes a second document.
    QCoro::Task<FirestoreDocument> createDocument(QStringList collectionPath, QVariantMap map,
                                                  QString documentId);
    // An id of the store's own form: 20 letters and digits, from the system's random source.
    static QString newDocumentId();
    // A structured query under the parent document (empty: the root); the documents of the answer, in
    // its order, leaving out the elements that carry none.
    QCoro::Task<QList<FirestoreDocument>> runQuery(QStringList parentPath, QJsonObject structuredQuery);
    // Changes the masked fields of the named document to the map's values (a masked field the map lacks
    // is deleted); other fields stay.
    QCoro::Task<FirestoreDocument> updateDocument(QString documentName, QVariantMap map,
                                                  QStringList fieldMask);

    // The writes in one request, applied all or none; the written documents (name, fields and update
    // time) in the order of the writes.
    QCoro::Task<QList<FirestoreDocument>> commit(QList<FirestoreWrite> writes);

    // "projects/ID/databases/(default)/documents".
    QString documentRoot() const;
    // The full name of the document at the path under the root.
    QString documentName(const QStringList& path) const;

private:
    QCoro::Task<QByteArray> send(HttpRequest::Verb verb, QUrl url, QByteArray body);
    QUrl urlFor(const QString& encodedPath) const;
    static QString encodedPath(const QStringList& components);

    FirebaseSettings m_settings;
    FirebaseAuthClient* m_authClient;
};
