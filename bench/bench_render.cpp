// The renderer: a whole page painted, and a one-cell change, as flushes.
#include <benchmark/benchmark.h>

#include "platform/term/memory_tty.hpp"
#include "platform/term/renderer.hpp"

namespace {

// Times renderer flushes into an in-memory terminal, for a whole changed page and for a single
// changed cell. Each loop empties the collected output after its flush, so it does not grow with
// the iteration count.
corvelle::Frame page(std::uint8_t base) {
  corvelle::Frame f;
  for (int r = 1; r <= corvelle::kRows; ++r)
    for (int c = 1; c <= corvelle::kCols; ++c)
      f.at(r, c) = corvelle::Cell{static_cast<std::uint8_t>(base + (r * 7 + c) % 90),
                                  static_cast<std::uint8_t>((r + c) % 3 == 0 ? 0x70 : 0x07)};
  return f;
}

void BM_FullPageFlush(benchmark::State& state) {
  corvelle::MemoryTty tty;
  corvelle::Renderer renderer;
  // The bases differ by 68 with equal attributes, so every cell's character changes on each flip;
  // the highest, 100 + 89 = 189, still fits a byte.
  corvelle::Frame a = page(32), b = page(100);
  bool flip = false;
  for (auto _ : state) {
    renderer.flush(flip ? a : b, tty);
    flip = !flip;
    tty.output.clear();
  }
  state.counters["budget_us"] = 500;
}
BENCHMARK(BM_FullPageFlush)->Unit(benchmark::kMicrosecond);

void BM_OneCellFlush(benchmark::State& state) {
  corvelle::MemoryTty tty;
  corvelle::Renderer renderer;
  corvelle::Frame f = page(32);
  // Painted before timing, so the loop measures only the change.
  renderer.flush(f, tty);
  int i = 0;
  for (auto _ : state) {
    // Cycles through 65 to 90, so consecutive flushes always differ in this cell.
    f.at(12, 40).ch = static_cast<std::uint8_t>(65 + (i++ % 26));
    renderer.flush(f, tty);
    tty.output.clear();
  }
  state.counters["budget_us"] = 50;
}
BENCHMARK(BM_OneCellFlush)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
