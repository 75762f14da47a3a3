// Reading an image's GPS position and date from a 15 MB JPEG against reading the whole file twice into
// one reused buffer, side by side: warm (the file in the page cache) and cold (the file's cached pages
// dropped before each read). Also the bytes read per image for a JPEG whose header carries an EXIF
// thumbnail and XMP, the header a camera or editing tool writes.

#include "Utils/helpers.h"
#include "Utils/tst_helpers_fixtures.h"
#include "bench_images.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <unistd.h>

#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma clang diagnostic pop

namespace {

QString g_image;
QString g_richHeaderImage;

double secondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The baseline reads the whole file into one buffer that it keeps, as a careful reader would.
void readWhole(const QString& path, QByteArray& buffer) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("cannot open %s", qPrintable(path));
    }
    buffer.resize(file.size());
    if (file.read(buffer.data(), buffer.size()) != buffer.size()) {
        qFatal("short read of %s", qPrintable(path));
    }
}

// Drops the file's pages from the page cache (they are clean: the file was synced once written).
void dropCachedPages(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0 || ::fdatasync(fd) != 0 || ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) {
        qFatal("cannot drop the cached pages of %s", qPrintable(path));
    }
    ::close(fd);
}

// Bytes this process has read through read(2) and the like so far (from the cache or the disk).
qint64 bytesReadSoFar() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:")) {
            return line.mid(6).trimmed().toLongLong();
        }
    }
    return -1;
}

// What a scan run does per image: the position and the date, each read from the file's header.
void readPositionAndDate(const QString& path, benchmark::State& state) {
    const ImagePosition position = positionFromExifTags(readExifTags(path));
    const ImageDate date = dateFromExifTags(readExifTags(path));
    if (position.size() != 2 || date.isEmpty()) {
        state.SkipWithError("position or date missing");
    }
    benchmark::DoNotOptimize(position);
    benchmark::DoNotOptimize(date);
}

void positionAndDateVsTwoWholeReads(benchmark::State& state, bool cold) {
    QByteArray buffer;
    readWhole(g_image, buffer);
    double metadata = 0;
    double whole = 0;
    for (auto _ : state) {
        if (cold) {
            dropCachedPages(g_image);
        }
        metadata += secondsOf([&] { readPositionAndDate(g_image, state); });
        if (cold) {
            dropCachedPages(g_image);
        }
        whole += secondsOf([&] {
            readWhole(g_image, buffer);
            benchmark::DoNotOptimize(buffer.constData());
            readWhole(g_image, buffer);
            benchmark::DoNotOptimize(buffer.constData());
        });
    }
    const auto iterations = double(state.iterations());
    state.counters["metadata_us"] = 1e6 * metadata / iterations;
    state.counters["two_reads_us"] = 1e6 * whole / iterations;
    state.counters["ratio"] = whole / metadata;
    state.counters["file_MB"] = double(QFileInfo(g_image).size()) / 1e6;
}

void BM_WarmPositionAndDateVsTwoWholeReads(benchmark::State& state) {
    positionAndDateVsTwoWholeReads(state, false);
}
BENCHMARK(BM_WarmPositionAndDateVsTwoWholeReads)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

void BM_ColdPositionAndDateVsTwoWholeReads(benchmark::State& state) {
    positionAndDateVsTwoWholeReads(state, true);
}
BENCHMARK(BM_ColdPositionAndDateVsTwoWholeReads)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

// Bytes before the picture's own start-of-scan: the segments walked by their lengths (the thumbnail
// inside the EXIF block has a start-of-scan of its own).
qsizetype headerSize(const QByteArray& jpeg) {
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && static_cast<uchar>(jpeg.at(at + 1)) != 0xDA) {
        at += 2 + ((static_cast<uchar>(jpeg.at(at + 2)) << 8) | static_cast<uchar>(jpeg.at(at + 3)));
    }
    return at;
}

// What one image costs in bytes read when its header holds an EXIF thumbnail and XMP before the picture.
void BM_BytesReadPerImage(benchmark::State& state) {
    qint64 bytes = 0;
    for (auto _ : state) {
        const qint64 before = bytesReadSoFar();
        readPositionAndDate(g_richHeaderImage, state);
        bytes += bytesReadSoFar() - before;
    }
    QFile file(g_richHeaderImage);
    file.open(QIODevice::ReadOnly);
    const QByteArray all = file.readAll();
    state.counters["bytes_read"] = double(bytes) / double(state.iterations());
    state.counters["header_bytes"] = double(headerSize(all));
    state.counters["file_bytes"] = double(all.size());
}
BENCHMARK(BM_BytesReadPerImage)->Unit(benchmark::kMicrosecond)->UseRealTime();

// exiv2 0.27 hands images out in std::auto_ptr, which C++17 deprecates.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
// A 15 MB drone image whose header carries a 30 KB thumbnail in its EXIF block and 12 KB of XMP.
void writeRichHeaderImage(const QString& path) {
    fixtures::writeJpegWithTags(path, fixtures::withDate(fixtures::accraTags(), "2024:03:01 10:00:00"),
                                bench_images::jpegOfAbout(15'000'000, 7));
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString(), false);
    image->readMetadata();
    Exiv2::ExifData exif = image->exifData();
    const QByteArray thumbnail = bench_images::jpegOfAbout(30'000, 9);
    Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumbnail.constData()),
                                            static_cast<long>(thumbnail.size()));
    image->setExifData(exif);
    Exiv2::XmpData xmp;
    xmp["Xmp.dc.description"] = std::string(12'000, 'x');
    image->setXmpData(xmp);
    image->writeMetadata();
}
#pragma clang diagnostic pop

QCoro::Task<void> readOnPool(QString path, std::optional<bool>* ok, QEventLoop* loop) {
    const ImagePosition position = co_await getCoordinatesOfImage(path);
    const ImageDate date = co_await getDateOfImage(path);
    ok->emplace(position.size() == 2 && !date.isEmpty());
    loop->quit();
}

// The same two reads as the scan run awaits them, on the thread pool.
void BM_PositionAndDateCoroutines(benchmark::State& state) {
    for (auto _ : state) {
        QEventLoop loop;
        std::optional<bool> ok;
        auto reading = readOnPool(g_image, &ok, &loop);
        if (!ok) {
            loop.exec();
        }
        if (!*ok) {
            state.SkipWithError("position or date missing");
        }
    }
}
BENCHMARK(BM_PositionAndDateCoroutines)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_image = QDir(dir.path()).filePath(QStringLiteral("drone.jpg"));
    fixtures::writeJpegWithTags(g_image, fixtures::withDate(fixtures::accraTags(), "2024:03:01 10:00:00"),
                                bench_images::jpegOfAbout(15'000'000));
    g_richHeaderImage = QDir(dir.path()).filePath(QStringLiteral("rich-header.jpg"));
    writeRichHeaderImage(g_richHeaderImage);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
