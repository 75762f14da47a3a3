#include "services/FirestoreClient.h"

#include "Utils/AppError.h"
#include "services/FirebaseAuthClient.h"
#include "services/HttpClient.h"
#include "services/HttpError.h"
#include "services/firestore_values.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>
#include <memory>

namespace {

std::unique_ptr<FirestoreClient>& sharedClient() {
    static std::unique_ptr<FirestoreClient> client;
    return client;
}

FirestoreDocument documentFrom(const QJsonObject& object) {
    return FirestoreDocument{
        object.value(QStringLiteral("name")).toString(),
        firestore_values::decodeFields(object.value(QStringLiteral("fields")).toObject()),
        object.value(QStringLiteral("createTime")).toString(),
        object.value(QStringLiteral("updateTime")).toString()};
}

// "2026-01-02T03:04:05.123456Z": up to nine fraction digits, which QDateTime would cut to three.
qint64 nanosecondsOf(const QString& time) {
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2})(?:\\.(\\d{1,9}))?Z$"));
    const QRegularExpressionMatch match = form.match(time);
    if (!match.hasMatch()) {
        return 0;
    }
    const QDateTime seconds = QDateTime::fromString(match.captured(1) + QLatin1Char('Z'), Qt::ISODate);
    if (!seconds.isValid()) {
        return 0;
    }
    const qint64 fraction = match.captured(2).leftJustified(9, QLatin1Char('0')).toLongLong();
    return seconds.toSecsSinceEpoch() * 1'000'000'000 + fraction;
}

QJsonDocument parsed(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        throw AppError(AppError::Kind::Format, QStringLiteral("The document store's answer is not JSON"));
    }
    return document;
}

} // namespace

QString FirestoreDocument::id() const {
    return name.section(QLatin1Char('/'), -1);
}

qint64 FirestoreDocument::createdAtNanoseconds() const {
    return nanosecondsOf(createTime);
}

qint64 FirestoreDocument::updatedAtNanoseconds() const {
    return updateTime.isEmpty() ? createdAtNanoseconds() : nanosecondsOf(updateTime);
}

FirestoreClient::FirestoreClient(FirebaseSettings settings, FirebaseAuthClient* authClient)
    : m_settings(std::move(settings)), m_authClient(authClient) {}

void FirestoreClient::initialize(FirebaseSettings settings, FirebaseAuthClient* authClient) {
    sharedClient() = std::make_unique<FirestoreClient>(std::move(settings), authClient);
}

FirestoreClient* FirestoreClient::instance() {
    return sharedClient().get();
}

QString FirestoreClient::documentRoot() const {
    return QStringLiteral("projects/%1/databases/(default)/documents").arg(m_settings.effectiveProjectId());
}

QString FirestoreClient::documentName(const QStringList& path) const {
    return documentRoot() + QLatin1Char('/') + path.join(QLatin1Char('/'));
}

QString FirestoreClient::encodedPath(const QStringList& components) {
    QStringList encoded;
    for (const QString& component : components) {
        // A component can never add a level of its own: "/" and ".." travel encoded.
        encoded.append(QString::fromLatin1(QUrl::toPercentEncoding(component)));
    }
    return encoded.join(QLatin1Char('/'));
}

QUrl FirestoreClient::urlFor(const QString& encodedPath) const {
    QString base = m_settings.firestoreBase().toString();
    return QUrl(base + QLatin1Char('/') + encodedPath, QUrl::StrictMode);
}

QCoro::Task<QByteArray> FirestoreClient::send(HttpRequest::Verb verb, QUrl url, QByteArray body) {
    if (m_authClient == nullptr) {
        throw AppError(AppError::Kind::State, QStringLiteral("Not signed in to the cloud services"));
    }
    QCoro::Task<QString> token = m_authClient->idToken();
    const QString idToken = co_await token;
    HttpRequest request(verb, url);
    request.setHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + idToken.toUtf8());
    request.setHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    request.setBody(body);
    QCoro::Task<HttpResponse> sending = HttpClient::send(request);
    const HttpResponse response = co_await sending;
    co_return response.body();
}

QString FirestoreClient::newDocumentId() {
    static const QLatin1String alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString id;
    for (int i = 0; i < 20; ++i) {
        id.append(alphabet[int(QRandomGenerator::system()->bounded(quint32(alphabet.size())))]);
    }
    return id;
}

QCoro::Task<FirestoreDocument> FirestoreClient::createDocument(QStringList collectionPath, QVariantMap map) {
    QCoro::Task<FirestoreDocument> creating =
        createDocument(std::move(collectionPath), std::move(map), newDocumentId());
    co_return co_await creating;
}

QCoro::Task<FirestoreDocument> FirestoreClient::createDocument(QStringList collectionPath, QVariantMap map,
                                                               QString documentId) {
    const QJsonObject body{{QStringLiteral("fields"), firestore_values::encodeFields(map)}};
    const QString collection = documentRoot() + QLatin1Char('/') + encodedPath(collectionPath);
    QUrl url = urlFor(collection);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("documentId"),
                       QString::fromLatin1(QUrl::toPercentEncoding(documentId)));
    url.setQuery(query);
    bool alreadyMade = false;
    QByteArray answer;
    try {
        QCoro::Task<QByteArray> sending =
            send(HttpRequest::Verb::Post, url, QJsonDocument(body).toJson(QJsonDocument::Compact));
        answer = co_await sending;
    } catch (const HttpError& error) {
        if (error.status() != 409) {
            throw;
        }
        alreadyMade = true;
    }
    if (alreadyMade) {
        // The document as the earlier send stored it, with its creation time.
        QCoro::Task<QByteArray> reading = send(
            HttpRequest::Verb::Get,
            urlFor(collection + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(documentId))),
            QByteArray());
        answer = co_await reading;
    }
    co_return documentFrom(parsed(answer).object());
}

QCoro::Task<QList<FirestoreDocument>> FirestoreClient::runQuery(QStringList parentPath,
                                                                QJsonObject structuredQuery) {
    QString path = documentRoot();
    if (!parentPath.isEmpty()) {
        path += QLatin1Char('/') + encodedPath(parentPath);
    }
    path += QStringLiteral(":runQuery");
    const QJsonObject body{{QStringLiteral("structuredQuery"), structuredQuery}};
    QCoro::Task<QByteArray> sending =
        send(HttpRequest::Verb::Post, urlFor(path), QJsonDocument(body).toJson(QJsonDocument::Compact));
    const QByteArray answer = co_await sending;
    QList<FirestoreDocument> documents;
    for (const QJsonValue& element : parsed(answer).array()) {
        // The last element (and the only one of an empty result) carries no document.
        const QJsonObject object = element.toObject();
        if (object.contains(QStringLiteral("document"))) {
            documents.append(documentFrom(object.value(QStringLiteral("document")).toObject()));
        }
    }
    co_return documents;
}

QCoro::Task<FirestoreDocument> FirestoreClient::updateDocument(QString documentName, QVariantMap map,
                                                               QStringList fieldMask) {
    const QString root = documentRoot() + QLatin1Char('/');
    if (!documentName.startsWith(root)) {
        throw AppError(AppError::Kind::State, QStringLiteral("Not a document of this database"));
    }
    QUrl url = urlFor(root + encodedPath(documentName.mid(root.size()).split(QLatin1Char('/'))));
    QUrlQuery query;
    for (const QString& field : fieldMask) {
        query.addQueryItem(QStringLiteral("updateMask.fieldPaths"),
                           QString::fromLatin1(QUrl::toPercentEncoding(field)));
    }
    url.setQuery(query);
    const QJsonObject body{{QStringLiteral("fields"), firestore_values::encodeFields(map)}};
    QCoro::Task<QByteArray> sending =
        send(HttpRequest::Verb::Patch, url, QJsonDocument(body).toJson(QJsonDocument::Compact));
    const QByteArray answer = co_await sending;
    co_return documentFrom(parsed(answer).object());
}

QCoro::Task<QList<FirestoreDocument>> FirestoreClient::commit(QList<FirestoreWrite> writes) {
    const QString root = documentRoot() + QLatin1Char('/');
    QJsonArray encoded;
    for (const FirestoreWrite& write : writes) {
        if (!write.documentName.startsWith(root)) {
            throw AppError(AppError::Kind::State, QStringLiteral("Not a document of this database"));
        }
        encoded.append(QJsonObject{
            {QStringLiteral("update"),
             QJsonObject{{QStringLiteral("name"), write.documentName},
                         {QStringLiteral("fields"), firestore_values::encodeFields(write.fields)}}},
            {QStringLiteral("updateMask"),
             QJsonObject{{QStringLiteral("fieldPaths"), QJsonArray::fromStringList(write.fieldMask)}}}});
    }
    const QJsonObject body{{QStringLiteral("writes"), encoded}};
    QCoro::Task<QByteArray> sending =
        send(HttpRequest::Verb::Post, urlFor(root.chopped(1) + QStringLiteral(":commit")),
             QJsonDocument(body).toJson(QJsonDocument::Compact));
    const QByteArray answer = co_await sending;
    const QJsonObject object = parsed(answer).object();
    const QJsonArray results = object.value(QStringLiteral("writeResults")).toArray();
    const QString commitTime = object.value(QStringLiteral("commitTime")).toString();
    if (results.size() != writes.size()) {
        throw AppError(AppError::Kind::Format, QStringLiteral("The document store answered %1 of %2 writes")
                                                   .arg(results.size())
                                                   .arg(writes.size()));
    }
    QList<FirestoreDocument> written;
    for (qsizetype i = 0; i < writes.size(); ++i) {
        const QString updateTime = results.at(i).toObject().value(QStringLiteral("updateTime")).toString();
        written.append(FirestoreDocument{writes.at(i).documentName, writes.at(i).fields, QString(),
                                         updateTime.isEmpty() ? commitTime : updateTime});
    }
    co_return written;
}
