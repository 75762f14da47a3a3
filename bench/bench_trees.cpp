// Placing and merging a large survey's detections into trees: 100,000 detections of 2,000 frames over
// a 650 m square orchard of trees 5 m apart, each tree in view seen in several frames
// (as 70 % overlap gives), goal at most 200 ms.
// Beside it, in the same run: placing alone, and the grid merge against comparing every pair, on a
// tenth of the detections (every pair of the full set would take minutes).

#include "trees/tree_merge.h"

#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>

namespace {

constexpr int kFrames = 2000;
constexpr double kSideM = 650.0;

QList<ImageFindings> survey(int detections) {
    QRandomGenerator random(7);
    const int perFrame = detections / kFrames;
    QList<ImageFindings> images;
    const QStringList names{QStringLiteral("disease"), QStringLiteral("abiotic"), QStringLiteral("insect")};
    for (int f = 0; f < kFrames; ++f) {
        CameraMetadata camera;
        camera.width = 4000;
        camera.height = 3000;
        camera.focal35mmEquivalentMm = 24;
        camera.relativeAltitudeM = 40;
        camera.gimbalPitch = -90;
        camera.gimbalYaw = (f % 2) * 180.0;
        camera.latitude = 7.95 + random.generateDouble() * kSideM / 110'600.0;
        camera.longitude = -1.05 + random.generateDouble() * kSideM / 110'300.0;
        ImageFindings image;
        image.imageId = f + 1;
        image.frame = CameraFrame::fromMetadata(camera, std::nullopt);
        // The frame sees 48 × 36 m: its boxes lie on the stressed trees of the 5 m grid in view, a few
        // pixels off (a pixel is 1.2 cm at 40 m).
        const double gsd = image.frame->groundSampleDistanceM();
        const double eastOffset = std::fmod((*camera.longitude + 1.05) * 110'300.0, 5.0);
        const double northOffset = std::fmod((*camera.latitude - 7.95) * 110'600.0, 5.0);
        for (int d = 0; d < perFrame; ++d) {
            const int column = int(random.bounded(9)) - 4;
            const int row = int(random.bounded(7)) - 3;
            const double right = (column * 5.0 - eastOffset) * (f % 2 == 0 ? 1 : -1);
            const double ahead = (row * 5.0 - northOffset) * (f % 2 == 0 ? 1 : -1);
            Detection detection;
            detection.name = names.at(std::size_t(std::abs(column + row)) % 3);
            detection.confidence = 0.5 + 0.5 * random.generateDouble();
            const double x = 2000 + right / gsd + random.bounded(20) - 10;
            const double y = 1500 - ahead / gsd + random.bounded(20) - 10;
            detection.box = QRectF(x - 45, y - 45, 90, 90);
            image.detections.append(detection);
        }
        images.append(image);
    }
    return images;
}

void BM_PlaceAndMerge(benchmark::State& state) {
    const QList<ImageFindings> images = survey(int(state.range(0)));
    qint64 trees = 0;
    for (auto _ : state) {
        const ScanTrees result = tree_merge::placeAndMerge(images, tree_merge::defaultRadiusM);
        trees = result.trees.size();
        benchmark::DoNotOptimize(trees);
    }
    state.counters["detections"] = double(state.range(0));
    state.counters["trees"] = double(trees);
}
BENCHMARK(BM_PlaceAndMerge)->Arg(100'000)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Placing alone: what merging adds to it.
void BM_PlaceOnly(benchmark::State& state) {
    const QList<ImageFindings> images = survey(int(state.range(0)));
    for (auto _ : state) {
        qint64 placed = 0;
        for (const ImageFindings& image : images) {
            for (const Detection& detection : image.detections) {
                const GroundPoint point = image.frame->place(detection.box->center());
                benchmark::DoNotOptimize(point);
                ++placed;
            }
        }
        benchmark::DoNotOptimize(placed);
    }
}
BENCHMARK(BM_PlaceOnly)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The obvious merge: every pair compared, then the same union–find.
void BM_MergeEveryPair(benchmark::State& state) {
    const QList<ImageFindings> images = survey(int(state.range(0)));
    ScanTrees placed = tree_merge::placeAndMerge(images, tree_merge::defaultRadiusM);
    const qsizetype n = placed.placed.size();
    qint64 groups = 0;
    for (auto _ : state) {
        std::vector<qsizetype> parent(static_cast<std::size_t>(n));
        for (qsizetype i = 0; i < n; ++i) {
            parent[std::size_t(i)] = i;
        }
        const auto find = [&parent](qsizetype i) {
            while (parent[std::size_t(i)] != i) {
                i = parent[std::size_t(i)] = parent[std::size_t(parent[std::size_t(i)])];
            }
            return i;
        };
        const double scale = 111'320.0 * std::cos(7.95 * M_PI / 180.0);
        for (qsizetype i = 0; i < n; ++i) {
            const GroundPoint& a = placed.placed[i].ground;
            for (qsizetype j = i + 1; j < n; ++j) {
                const GroundPoint& b = placed.placed[j].ground;
                const double de = (a.longitude - b.longitude) * scale;
                const double dn = (a.latitude - b.latitude) * 111'320.0;
                if (de * de + dn * dn <= 6.25 &&
                    tree_merge::sameClassGroup(placed.placed[i].name, placed.placed[j].name)) {
                    parent[std::size_t(find(j))] = find(i);
                }
            }
        }
        groups = 0;
        for (qsizetype i = 0; i < n; ++i) {
            groups += find(i) == i ? 1 : 0;
        }
        benchmark::DoNotOptimize(groups);
    }
    state.counters["trees"] = double(groups);
}
BENCHMARK(BM_MergeEveryPair)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
