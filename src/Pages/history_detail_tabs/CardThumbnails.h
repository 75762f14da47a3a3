#pragma once

#include "services/ThumbnailCache.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>

// Card pictures of the stored images. A thumbnail is made once, on the thread pool, from the
// image's bytes and kept in the store's thumbnail table; later cards read only that. A few are
// made at a time, so a scan of hundreds of large images never holds all their bytes at once.
class CardThumbnails : public QObject {
    Q_OBJECT
public:
    // Large enough for a card grown well past its first size.
    static constexpr QSize kThumbnailSize{640, 480};
    static constexpr int kParallelMakes = 3;

    explicit CardThumbnails(QObject* parent = nullptr);
    static CardThumbnails& shared();

    // The thumbnail if it is in memory; otherwise starts getting it and tells by thumbnailReady().
    std::optional<QImage> thumbnail(qint64 imageId);

    // The largest picture that fits the size, decoded on the thread pool (for the enlarged view).
    static QImage decodeFitting(const QByteArray& bytes, const QSize& pixelSize);

    int thumbnailsMade() const { return m_made; }

Q_SIGNALS:
    void thumbnailReady(qint64 imageId);

private:
    QCoro::Task<> fetch(qint64 imageId);
    void startQueued();

    ThumbnailCache m_store;
    QCache<qint64, QImage> m_memory;
    QList<qint64> m_queue;
    QHash<qint64, bool> m_pending;
    int m_running = 0;
    int m_made = 0;
};
