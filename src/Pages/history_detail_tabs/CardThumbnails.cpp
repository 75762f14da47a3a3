/*
 * Supplies card thumbnails from memory, or else from the store or the full image in the
 * background. A miss in thumbnail() queues the id; fetch() then reads a stored thumbnail or makes
 * and stores one, and thumbnailReady tells the card to ask again. Once no fetch is running,
 * verify() reads the full images behind stored thumbnails, one at a time, to find damaged records.
 * Decoding runs on the thread pool, while the queues and caches are touched only between waits, so
 * they need no lock.
 */
#include "Pages/history_detail_tabs/CardThumbnails.h"

#include "services/DamagedRecord.h"
#include "services/LocalDbServices.h"

#include <QBuffer>
#include <QFuture>
#include <QImageReader>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <limits>
#include <qcoro/qcorofuture.h>

namespace {

// Runs on the thread pool: the encoded thumbnail and its decoded form.
struct MadeThumbnail {
    QByteArray encoded;
    QImage image;
};

// Bytes that cannot be decoded give an empty result, which fetch() neither stores nor announces.
MadeThumbnail makeThumbnail(const QByteArray& bytes) {
    QImage image = CardThumbnails::decodeFitting(bytes, CardThumbnails::kThumbnailSize);
    MadeThumbnail made;
    if (image.isNull()) {
        return made;
    }
    QBuffer buffer(&made.encoded);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    made.image = std::move(image);
    return made;
}

QImage decodeThumbnail(const QByteArray& encoded) {
    QImage image;
    image.loadFromData(encoded);
    return image;
}

} // namespace

namespace {

// The cache counts in KiB: an int of bytes would overflow for large budgets.
int kibibytesOf(qint64 bytes) {
    // Rounds up, so 1 byte costs 1 and 1025 bytes cost 2, and caps the result at the largest int.
    return static_cast<int>(std::min<qint64>((bytes + 1023) / 1024, std::numeric_limits<int>::max()));
}

} // namespace

CardThumbnails::CardThumbnails(qint64 memoryBudgetBytes, QObject* parent)
    : QObject(parent), m_memory(kibibytesOf(memoryBudgetBytes)) {}

// The shared object is never deleted, so no destructor runs at exit.
CardThumbnails& CardThumbnails::shared() {
    static auto* thumbnails = new CardThumbnails;
    return *thumbnails;
}

QImage CardThumbnails::decodeFitting(const QByteArray& bytes, const QSize& pixelSize) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // Asking the reader for the smaller size lets JPEG decode at a fraction of the full picture.
    if (full.isValid() && (full.width() > pixelSize.width() || full.height() > pixelSize.height())) {
        reader.setScaledSize(full.scaled(pixelSize, Qt::KeepAspectRatio));
    }
    return reader.read();
}

std::optional<QImage> CardThumbnails::thumbnail(qint64 imageId) {
    if (const QImage* image = m_memory.object(imageId)) {
        return *image;
    }
    // QCache drops an entry that costs more than its whole budget. This separate copy still
    // answers the request that follows thumbnailReady, which would otherwise start the same fetch
    // again.
    if (imageId == m_lastReadyId) {
        return m_lastReady;
    }
    // An id stays pending from queueing to the end of its fetch, so repeated requests do not load
    // it twice.
    if (!m_pending.contains(imageId)) {
        m_pending.insert(imageId, true);
        m_queue.append(imageId);
        startQueued();
    }
    return std::nullopt;
}

void CardThumbnails::startQueued() {
    while (m_running < kParallelMakes && !m_queue.isEmpty()) {
        // Counted before the call, because fetch() runs at once up to its first wait.
        ++m_running;
        fetch(m_queue.takeFirst());
    }
    // A check reads a whole image on the store's thread: only when no card waits for a picture.
    if (m_running == 0 && !m_verifying && !m_toVerify.isEmpty()) {
        verify(m_toVerify.takeFirst());
    }
}

// Forgets both copies in memory, so a later request goes back to the store, and then tells
// listeners.
void CardThumbnails::reportDamaged(qint64 imageId) {
    m_memory.remove(imageId);
    if (m_lastReadyId == imageId) {
        m_lastReadyId = -1;
        m_lastReady = QImage();
    }
    m_verified.remove(imageId);
    Q_EMIT imageDamaged(imageId);
}

QCoro::Task<> CardThumbnails::verify(qint64 imageId) {
    // The cache can go while the store reads; nothing of it is touched after that.
    QPointer<CardThumbnails> self(this);
    m_verifying = true;
    bool damaged = false;
    try {
        LocalDbServices localDb;
        auto loading = localDb.getImageBytes(imageId);
        co_await loading;
        if (!self) {
            co_return;
        }
        // Reached only when the full image could be read; after a failure the id stays unverified.
        m_verified.insert(imageId);
    } catch (const DamagedRecordError&) {
        damaged = true;
    } catch (const std::exception&) {
        // Unchecked for now: the next showing of its card asks again.
    }
    if (!self) {
        co_return;
    }
    m_verifying = false;
    if (damaged) {
        reportDamaged(imageId);
    }
    startQueued();
}

QCoro::Task<> CardThumbnails::fetch(qint64 imageId) {
    QPointer<CardThumbnails> self(this);
    QImage image;
    bool damaged = false;
    try {
        auto reading = m_store.thumbnail(imageId);
        const std::optional<QByteArray> kept = co_await reading;
        if (!self) {
            co_return;
        }
        if (kept) {
            QFuture<QImage> decoding = QtConcurrent::run(decodeThumbnail, *kept);
            image = co_await decoding;
            if (!self) {
                co_return;
            }
            // A stored thumbnail says nothing about the full image, so that is queued for a check
            // unless it is done or waiting.
            if (!m_verified.contains(imageId) && !m_toVerify.contains(imageId)) {
                m_toVerify.append(imageId);
            }
        } else {
            LocalDbServices localDb;
            auto loading = localDb.getImageBytes(imageId);
            QByteArray bytes = co_await loading;
            if (!self) {
                co_return;
            }
            // Loading the full image was itself the check.
            m_verified.insert(imageId);
            QFuture<MadeThumbnail> making = QtConcurrent::run(makeThumbnail, std::move(bytes));
            MadeThumbnail made = co_await making;
            if (!self) {
                co_return;
            }
            if (!made.encoded.isEmpty()) {
                auto storing = m_store.storeThumbnail(imageId, made.encoded);
                co_await storing;
                if (!self) {
                    co_return;
                }
                ++m_made;
            }
            image = std::move(made.image);
        }
    } catch (const DamagedRecordError&) {
        damaged = true;
    } catch (const std::exception&) {
        // The card keeps its placeholder; a later build asks again.
    }
    if (!self) {
        co_return;
    }
    // Success and failure both pass here; otherwise the slot would stay taken and the id could
    // never be requested again.
    --m_running;
    m_pending.remove(imageId);
    if (damaged) {
        reportDamaged(imageId);
    }
    if (!image.isNull()) {
        m_lastReadyId = imageId;
        m_lastReady = image;
        // The cost is taken before the image is moved into the cache, which then owns it. The
        // signal comes last, so a listener calling thumbnail() finds the picture.
        const int cost = kibibytesOf(image.sizeInBytes());
        m_memory.insert(imageId, new QImage(std::move(image)), cost);
        Q_EMIT thumbnailReady(imageId);
    }
    startQueued();
}
