#pragma once

#include "services/FirestoreClient.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

// A collection of the document store, by its path from the document root.
struct CollectionReference {
    QStringList path;

    QString collectionId() const { return path.isEmpty() ? QString() : path.last(); }
    QStringList parentPath() const { return path.mid(0, path.size() - 1); }
};

// The application's access to the cloud documents: "users", and under each user document (named by
// the user's token) its "historys" and "images". Every operation completes when the store has answered
// and passes the store's failure on; none retries (SyncRequests does).
class FirestoreServices {
public:
    // Fails (AppError State) when the document-store client was not initialised at start.
    FirestoreServices();

    CollectionReference usersCollection() const { return m_users; }
    CollectionReference historyCollection(const QString& token) const;
    CollectionReference imageCollection(const QString& token) const;

    // The scan documents, ordered by "id" ascending.
    QCoro::Task<QList<FirestoreDocument>> getAllHistory(QString token);
    // The image documents whose "historyId" equals the id.
    QCoro::Task<QList<FirestoreDocument>> getImagesForHistory(QString token, qint64 historyId);
    // Both give back the new document, with its name and creation time.
    QCoro::Task<FirestoreDocument> addHistory(QString token, QVariantMap historyForm);
    QCoro::Task<FirestoreDocument> addImage(QString token, QVariantMap imageForm);
    // As above, under a document id drawn once (FirestoreClient::newDocumentId) for every attempt of
    // the same add, so that an add tried again after a lost answer leaves one document.
    QCoro::Task<FirestoreDocument> addHistory(QString token, QVariantMap historyForm, QString documentId);
    QCoro::Task<FirestoreDocument> addImage(QString token, QVariantMap imageForm, QString documentId);
    // Finds the first image document whose "id" equals the form's and changes exactly the form's other
    // fields. Fails (AppError State) when no document carries that id.
    QCoro::Task<void> updateImage(QString token, QVariantMap imageForm);
    // Every image document whose "id" equals the id (several devices may use one id).
    QCoro::Task<QList<FirestoreDocument>> getImagesWithId(QString token, qint64 imageId);
    // Changes exactly the given fields of the named image document.
    QCoro::Task<void> updateImageDocument(QString documentName, QVariantMap fields);
    // The full names of the scan and image documents of the user under those document ids.
    QString historyDocumentName(const QString& token, const QString& documentId) const;
    QString imageDocumentName(const QString& token, const QString& documentId) const;
    // The writes in one request (FirestoreClient::commit).
    QCoro::Task<QList<FirestoreDocument>> commit(QList<FirestoreWrite> writes);
    // A map with "email" and "name".
    QCoro::Task<void> addUser(QVariantMap user);
    QCoro::Task<QList<FirestoreDocument>> getUserByEmail(QString email);

private:
    QCoro::Task<QList<FirestoreDocument>> whereEqual(CollectionReference collection, QString field,
                                                     QVariant value);

    FirestoreClient* m_client;
    CollectionReference m_users;
};
