// Painting one frame of the map with a screen of cached tiles and 500 pins (goal: under 16 ms).
#include "Pages/map_display/SlippyMapView.h"
#include "Pages/map_display/TileImageCache.h"
#include "Utils/map_tile_settings.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <random>

namespace {

// Everything up to the loop is untimed setup, so the figure covers only repeated paints of one
// unchanged view.
void paintMapFrame(benchmark::State& state) {
    QTemporaryDir cacheDirectory;
    TileImageCache tiles(cacheDirectory.path(), 1024 * 1024);
    SlippyMapView view(tiles);
    view.resize(1280, 720);
    const GeoPosition centre{5.6557387, -0.1582376};
    const double zoom = 14.5;
    view.setView(centre, zoom);
    MapTileSettings settings;
    // A loopback endpoint keeps a tile missing from the cache from being requested over the
    // network.
    settings.mapboxEndpoint = QStringLiteral("http://127.0.0.1:9");
    view.setTileUrlForm([settings](const map_tiles::TileAddress& tile) {
        return getMapUrl(settings, MapType::Mapbox, tile);
    });
    // A screen of decoded tiles, as after they have loaded once.
    QImage tile(256, 256, QImage::Format_ARGB32_Premultiplied);
    tile.fill(QColor(0x9c, 0xb8, 0x8a));
    for (const map_tiles::PlacedTile& placed :
         map_tiles::tilesCoveringView(centre, zoom, QSizeF(view.size()))) {
        // Keyed by the same settings and URL function as the view's tile form, since a differing
        // URL would leave these tiles unfound.
        tiles.insertDecoded(getMapUrl(settings, MapType::Mapbox, placed.address), tile);
    }
    // The fixed seed gives the same pins in each run, within 0.02 degrees of the centre, about 2.2
    // km north or south.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> spread(-0.02, 0.02);
    QList<GeoPosition> pins;
    for (int i = 0; i < 500; ++i) {
        pins.append({centre.latitude + spread(random), centre.longitude + spread(random)});
    }
    view.setPins(pins, 3);
    QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Paints synchronously into the image, so the view needs neither showing nor an event
        // loop.
        view.render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
    // Above zero means some tiles were not served from the prepared cache.
    state.counters["fetches"] = tiles.fetchesStarted();
}

} // namespace

BENCHMARK(paintMapFrame)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Must precede the QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
