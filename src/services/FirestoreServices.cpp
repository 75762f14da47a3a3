#include "services/FirestoreServices.h"

#include "Utils/AppError.h"
#include "services/firestore_values.h"

#include <QJsonArray>

namespace {

QJsonObject fromCollection(const CollectionReference& collection) {
    return {{QStringLiteral("from"),
             QJsonArray{QJsonObject{{QStringLiteral("collectionId"), collection.collectionId()}}}}};
}

QJsonObject fieldReference(const QString& field) {
    return {{QStringLiteral("fieldPath"), field}};
}

} // namespace

FirestoreServices::FirestoreServices()
    : m_client(FirestoreClient::instance()), m_users{{QStringLiteral("users")}} {
    if (m_client == nullptr) {
        throw AppError(AppError::Kind::State,
                       QStringLiteral("The document-store client was not initialised"));
    }
}

CollectionReference FirestoreServices::historyCollection(const QString& token) const {
    return {{QStringLiteral("users"), token, QStringLiteral("historys")}};
}

CollectionReference FirestoreServices::imageCollection(const QString& token) const {
    return {{QStringLiteral("users"), token, QStringLiteral("images")}};
}

QCoro::Task<QList<FirestoreDocument>> FirestoreServices::getAllHistory(QString token) {
    const CollectionReference collection = historyCollection(token);
    QJsonObject query = fromCollection(collection);
    query.insert(QStringLiteral("orderBy"),
                 QJsonArray{QJsonObject{{QStringLiteral("field"), fieldReference(QStringLiteral("id"))},
                                        {QStringLiteral("direction"), QStringLiteral("ASCENDING")}}});
    QCoro::Task<QList<FirestoreDocument>> running = m_client->runQuery(collection.parentPath(), query);
    co_return co_await running;
}

QCoro::Task<QList<FirestoreDocument>> FirestoreServices::whereEqual(CollectionReference collection,
                                                                    QString field, QVariant value) {
    QJsonObject query = fromCollection(collection);
    if (!value.isValid() || value.typeId() == QMetaType::Nullptr) {
        // The store compares with null only through its unary filter.
        query.insert(QStringLiteral("where"),
                     QJsonObject{{QStringLiteral("unaryFilter"),
                                  QJsonObject{{QStringLiteral("field"), fieldReference(field)},
                                              {QStringLiteral("op"), QStringLiteral("IS_NULL")}}}});
    } else {
        query.insert(QStringLiteral("where"),
                     QJsonObject{{QStringLiteral("fieldFilter"),
                                  QJsonObject{{QStringLiteral("field"), fieldReference(field)},
                                              {QStringLiteral("op"), QStringLiteral("EQUAL")},
                                              {QStringLiteral("value"), firestore_values::encode(value)}}}});
    }
    QCoro::Task<QList<FirestoreDocument>> running = m_client->runQuery(collection.parentPath(), query);
    co_return co_await running;
}

QCoro::Task<QList<FirestoreDocument>> FirestoreServices::getImagesForHistory(QString token,
                                                                             qint64 historyId) {
    return whereEqual(imageCollection(token), QStringLiteral("historyId"), QVariant(historyId));
}

QCoro::Task<FirestoreDocument> FirestoreServices::addHistory(QString token, QVariantMap historyForm) {
    QCoro::Task<FirestoreDocument> creating =
        m_client->createDocument(historyCollection(token).path, historyForm);
    co_return co_await creating;
}

QCoro::Task<FirestoreDocument> FirestoreServices::addImage(QString token, QVariantMap imageForm) {
    QCoro::Task<FirestoreDocument> creating =
        m_client->createDocument(imageCollection(token).path, imageForm);
    co_return co_await creating;
}

QCoro::Task<FirestoreDocument> FirestoreServices::addHistory(QString token, QVariantMap historyForm,
                                                             QString documentId) {
    QCoro::Task<FirestoreDocument> creating =
        m_client->createDocument(historyCollection(token).path, historyForm, documentId);
    co_return co_await creating;
}

QCoro::Task<FirestoreDocument> FirestoreServices::addImage(QString token, QVariantMap imageForm,
                                                           QString documentId) {
    QCoro::Task<FirestoreDocument> creating =
        m_client->createDocument(imageCollection(token).path, imageForm, documentId);
    co_return co_await creating;
}

QCoro::Task<void> FirestoreServices::updateImage(QString token, QVariantMap imageForm) {
    const QVariant id = imageForm.take(QStringLiteral("id"));
    QCoro::Task<QList<FirestoreDocument>> finding =
        whereEqual(imageCollection(token), QStringLiteral("id"), id);
    const QList<FirestoreDocument> matches = co_await finding;
    if (matches.isEmpty()) {
        throw AppError(AppError::Kind::State, QStringLiteral("No image document carries that id"));
    }
    QCoro::Task<FirestoreDocument> updating =
        m_client->updateDocument(matches.first().name, imageForm, imageForm.keys());
    co_await updating;
}

QCoro::Task<QList<FirestoreDocument>> FirestoreServices::getImagesWithId(QString token, qint64 imageId) {
    return whereEqual(imageCollection(token), QStringLiteral("id"), QVariant(imageId));
}

QCoro::Task<void> FirestoreServices::updateImageDocument(QString documentName, QVariantMap fields) {
    QCoro::Task<FirestoreDocument> updating = m_client->updateDocument(documentName, fields, fields.keys());
    co_await updating;
}

QString FirestoreServices::historyDocumentName(const QString& token, const QString& documentId) const {
    return m_client->documentName(historyCollection(token).path + QStringList{documentId});
}

QString FirestoreServices::imageDocumentName(const QString& token, const QString& documentId) const {
    return m_client->documentName(imageCollection(token).path + QStringList{documentId});
}

QCoro::Task<QList<FirestoreDocument>> FirestoreServices::commit(QList<FirestoreWrite> writes) {
    QCoro::Task<QList<FirestoreDocument>> committing = m_client->commit(std::move(writes));
    co_return co_await committing;
}

QCoro::Task<void> FirestoreServices::addUser(QVariantMap user) {
    QCoro::Task<FirestoreDocument> creating = m_client->createDocument(m_users.path, user);
    co_await creating;
}

QCoro::Task<QList<FirestoreDocument>> FirestoreServices::getUserByEmail(QString email) {
    return whereEqual(m_users, QStringLiteral("email"), QVariant(email));
}
