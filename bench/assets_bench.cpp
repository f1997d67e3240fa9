// Cost of answering page requests from the embedded set.
#include <benchmark/benchmark.h>

#include "framework/assets.h"

namespace {

// Each iteration resolves the root path against a set built once outside the loop, so only the
// lookup is timed.
void BM_ResolveIndex(benchmark::State& state) {
  q7::fw::AssetSet set(q7::assets::embedded_assets);
  for (auto _ : state) benchmark::DoNotOptimize(set.resolve("/"));
}
BENCHMARK(BM_ResolveIndex);

void BM_ResolveUnknownPath(benchmark::State& state) {
  q7::fw::AssetSet set(q7::assets::embedded_assets);
  // A path with a percent escape and a query string, timed the same way as the root lookup.
  for (auto _ : state) benchmark::DoNotOptimize(set.resolve("/no/such/page%20here?x=1"));
}
BENCHMARK(BM_ResolveUnknownPath);

void BM_DecompressWholeSet(benchmark::State& state) {
  q7::fw::AssetSet set(q7::assets::embedded_assets);
  const auto& table = set.table();
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < table.count; ++i) {
      // An entry that comes back empty adds nothing to the byte count.
      auto entry = set.get(table.entries[i].key);
      bytes += entry ? entry->size() : 0;
    }
  }
  // bytes grows over every iteration, so the reported rate is total bytes over total run time.
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_DecompressWholeSet);

}  // namespace
BENCHMARK_MAIN();
