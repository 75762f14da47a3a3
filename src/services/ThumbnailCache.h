#pragma once

#include <QByteArray>
#include <QList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ObjectStore;

// Card-size pictures of the stored images, made once and kept in a table of their own beside the
// images. The table holds nothing but what can be made again from the image bytes: it is no part
// of the records, and a missing or stale entry only costs a new thumbnail.
class ThumbnailCache {
public:
    // The process's database, as LocalDbServices opens it.
    ThumbnailCache();
    explicit ThumbnailCache(std::shared_ptr<ObjectStore> store);

    // The encoded thumbnail of the image, if one was kept.
    QCoro::Task<std::optional<QByteArray>> thumbnail(qint64 imageId);
    QCoro::Task<void> storeThumbnail(qint64 imageId, QByteArray encoded);
    // Drops the thumbnails of images that are no longer stored.
    QCoro::Task<int> removeOrphans();
    QCoro::Task<int> count();

private:
    QCoro::Task<std::shared_ptr<ObjectStore>> ready();

    std::shared_ptr<ObjectStore> m_store;
};

// Starts dropping the thumbnails of deleted images; a failure only leaves them for the next time.
void removeStaleThumbnails();
