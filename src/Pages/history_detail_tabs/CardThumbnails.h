#pragma once

#include "services/ThumbnailCache.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSize>

// Card pictures of the stored images. A thumbnail is made once, on the thread pool, from the
// image's bytes and kept in the store's thumbnail table; later cards read only that. A few are
// made at a time, so a scan of hundreds of large images never holds all their bytes at once.
// Decoded thumbnails are kept in memory up to a budget in bytes: a few screens of cards, whatever
// the number of scans opened or cards scrolled past. An image whose record is damaged gets no
// thumbnail and is reported; one whose thumbnail was kept by an earlier run has its record checked
// once a run, one at a time while no thumbnail is being got.
class CardThumbnails : public QObject {
    Q_OBJECT
public:
    // Large enough for a card grown well past its first size.
    static constexpr QSize kThumbnailSize{640, 480};
    static constexpr int kParallelMakes = 3;
    // About twenty decoded thumbnails of the largest size.
    static constexpr qint64 kMemoryBudgetBytes = 24 * 1024 * 1024;

    explicit CardThumbnails(qint64 memoryBudgetBytes = kMemoryBudgetBytes, QObject* parent = nullptr);
    static CardThumbnails& shared();

    // The thumbnail if it is in memory; otherwise starts getting it and tells by thumbnailReady().
    std::optional<QImage> thumbnail(qint64 imageId);

    // The largest picture that fits the size, decoded on the thread pool (for the enlarged view).
    static QImage decodeFitting(const QByteArray& bytes, const QSize& pixelSize);

    // Drops what is kept of a damaged image and tells by imageDamaged().
    void reportDamaged(qint64 imageId);

    int thumbnailsMade() const { return m_made; }
    // The decoded thumbnails kept in memory and the bytes their pixels take.
    int thumbnailsInMemory() const { return static_cast<int>(m_memory.size()); }
    qint64 bytesInMemory() const { return qint64(m_memory.totalCost()) * 1024; }

Q_SIGNALS:
    void thumbnailReady(qint64 imageId);
    void imageDamaged(qint64 imageId);

private:
    QCoro::Task<> fetch(qint64 imageId);
    QCoro::Task<> verify(qint64 imageId);
    void startQueued();

    ThumbnailCache m_store;
    QCache<qint64, QImage> m_memory;
    // The last one made, for the cards that hear of it even when the budget could not keep it.
    qint64 m_lastReadyId = -1;
    QImage m_lastReady;
    QList<qint64> m_queue;
    QHash<qint64, bool> m_pending;
    // Images whose record was read whole and matched its checksum in this run, and those to check.
    QSet<qint64> m_verified;
    QList<qint64> m_toVerify;
    bool m_verifying = false;
    int m_running = 0;
    int m_made = 0;
};
