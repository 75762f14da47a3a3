// Applying a search over 100 000 stored scans (goal: under 10 ms).
#include "Utils/history_search.h"

#include <benchmark/benchmark.h>

namespace {

QList<History> scans() {
    QList<History> list;
    list.reserve(100'000);
    for (int i = 0; i < 100'000; ++i) {
        // Forty rows to a block keep the names distinct: i = 85 gives "Orchard block 2 row 5" with
        // the values 1, 1, 0, 1.
        History history(QStringLiteral("Orchard block %1 row %2").arg(i / 40).arg(i % 40), i % 7, i % 3,
                        (i / 3) % 2, (i / 5) % 2);
        history.id = i + 1;
        list.append(history);
    }
    return list;
}

void searchScans(benchmark::State& state, const QString& text) {
    // Built on the first call and shared by the later captures, outside the timed loop.
    static const QList<History> list = scans();
    for (auto _ : state) {
        QList<History> matches = getFilteredHistory(list, text);
        benchmark::DoNotOptimize(matches);
    }
}

} // namespace

BENCHMARK_CAPTURE(searchScans, condition_word, QStringLiteral("bio"))->Unit(benchmark::kMillisecond);
// Exactly 40 names contain this text, those of i = 480 to 519; the trailing "row" keeps out blocks
// such as 120.
BENCHMARK_CAPTURE(searchScans, name_part, QStringLiteral("block 12 row"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(searchScans, no_match, QStringLiteral("zzzz"))->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
