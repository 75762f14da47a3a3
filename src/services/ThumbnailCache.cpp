/*
 * Keeps encoded thumbnails in the table ImageThumbnail of the object store's database. Each public
 * method first awaits ready(), which opens the store and makes sure of the table, then hands a
 * lambda to the store's read() or write(). The lambdas capture ids and bytes by value, as they run
 * apart from the calling coroutine's steps.
 */
#include "services/ThumbnailCache.h"

#include "services/LocalDbServices.h"
#include "services/ObjectStore.h"
#include "services/SqliteConnection.h"
#include "services/SqliteStatement.h"
#include "services/StoreSession.h"

#include <QSet>

namespace {

// The files whose table exists in this process; touched on the UI thread only.
QSet<QString>& preparedFiles() {
    // Shared by all caches of the process, so a short-lived one, as in purgeThumbnails(), need not
    // create the table again.
    static QSet<QString> files;
    return files;
}

} // namespace

// A null store makes ready() open the process's database on first use.
ThumbnailCache::ThumbnailCache() : ThumbnailCache(nullptr) {}

ThumbnailCache::ThumbnailCache(std::shared_ptr<ObjectStore> store) : m_store(std::move(store)) {}

QCoro::Task<std::shared_ptr<ObjectStore>> ThumbnailCache::ready() {
    if (!m_store) {
        LocalDbServices local;
        auto opening = local.openDB();
        m_store = co_await opening;
    }
    std::shared_ptr<ObjectStore> store = m_store;
    co_await store->opened();
    if (!preparedFiles().contains(store->filePath())) {
        // Two calls may both get here before either has recorded the file; IF NOT EXISTS makes the
        // second creation harmless.
        auto creating = store->write([](StoreSession& session) {
            session.connection().exec(
                QStringLiteral("CREATE TABLE IF NOT EXISTS ImageThumbnail (imageId INTEGER PRIMARY KEY,"
                               " thumbnail BLOB NOT NULL)"));
        });
        co_await creating;
        // Recorded only after the write has completed: if it throws, the next call tries again.
        preparedFiles().insert(store->filePath());
    }
    co_return store;
}

QCoro::Task<std::optional<QByteArray>> ThumbnailCache::thumbnail(qint64 imageId) {
    auto preparing = ready();
    std::shared_ptr<ObjectStore> store = co_await preparing;
    auto reading = store->read([imageId](StoreSession& session) -> std::optional<QByteArray> {
        SqliteStatement select(session.connection().handle(),
                               QStringLiteral("SELECT thumbnail FROM ImageThumbnail WHERE imageId = ?"));
        select.bindInt64(1, imageId);
        if (!select.step()) {
            return std::nullopt;
        }
        return select.columnBlob(0);
    });
    co_return co_await reading;
}

// When the image is gone the SELECT yields no row, so nothing is written and no error arises. An
// earlier thumbnail of the same image is replaced.
QCoro::Task<void> ThumbnailCache::storeThumbnail(qint64 imageId, QByteArray encoded) {
    auto preparing = ready();
    std::shared_ptr<ObjectStore> store = co_await preparing;
    auto writing = store->write([imageId, encoded](StoreSession& session) {
        // Only for an image that is still stored: a deletion may have run while it was made.
        SqliteStatement insert(session.connection().handle(),
                               QStringLiteral("INSERT OR REPLACE INTO ImageThumbnail (imageId, thumbnail)"
                                              " SELECT id, ? FROM \"Image\" WHERE id = ?"));
        // The bytes are bound in place; the lambda's own copy of encoded keeps them alive until
        // the statement is done.
        insert.bindBlobNoCopy(1, encoded);
        insert.bindInt64(2, imageId);
        insert.step();
    });
    co_await writing;
}

QCoro::Task<int> ThumbnailCache::removeOrphans() {
    auto preparing = ready();
    std::shared_ptr<ObjectStore> store = co_await preparing;
    auto deleting = store->write([](StoreSession& session) {
        session.connection().exec(
            QStringLiteral("DELETE FROM ImageThumbnail WHERE imageId NOT IN (SELECT id FROM \"Image\")"));
        // changes() counts the rows of the connection's latest completed change, so it must follow
        // the DELETE within the same write.
        return static_cast<int>(session.connection().queryInt64(QStringLiteral("SELECT changes()")));
    });
    co_return co_await deleting;
}

QCoro::Task<int> ThumbnailCache::count() {
    auto preparing = ready();
    std::shared_ptr<ObjectStore> store = co_await preparing;
    auto counting = store->read([](StoreSession& session) {
        return static_cast<int>(
            session.connection().queryInt64(QStringLiteral("SELECT COUNT(*) FROM ImageThumbnail")));
    });
    co_return co_await counting;
}

namespace {

QCoro::Task<> purgeThumbnails() {
    try {
        // Held in the coroutine's frame, so the cache outlives the removal it awaits.
        ThumbnailCache cache;
        auto removing = cache.removeOrphans();
        co_await removing;
    } catch (const std::exception&) {
        // Derived data: the next deletion tries again.
    }
}

} // namespace

// The returned task is dropped: a QCoro task starts at once and runs on without its handle. Nobody
// awaits it, so purgeThumbnails() has to catch exceptions itself.
void removeStaleThumbnails() {
    purgeThumbnails();
}
