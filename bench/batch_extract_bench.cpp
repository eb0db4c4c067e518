// Batch extraction of a large paste: one long line full of share texts (every link on the same line,
// the shape that a paste from a chat log or a web page takes), one long line of bare BV ids and, for
// comparison, the share texts split into many short lines. The window runs this on the UI thread, so a 1 MB
// paste must stay well under a second.
#include <benchmark/benchmark.h>

#include <string>

#include "batch/batch.hpp"

namespace orvanta::bench {
namespace {

// Bilibili share texts, each with a short link and words that look like video numbers, joined by
// `separator` until the text holds `bytes` bytes.
std::string share_paste(std::size_t bytes, const std::string& separator) {
    const std::string piece = "【4K AV1 画质测试 BV1xx411c7mD 合集-哔哩哔哩】 https://b23.tv/AbCdEf1。";
    std::string text;
    text.reserve(bytes + piece.size() + separator.size());
    while (text.size() < bytes) text += piece + separator;
    return text;
}

void run(benchmark::State& state, const std::string& text) {
    std::size_t inputs = 0;
    for (auto _ : state) {
        const auto found = extract_batch_inputs("bilibili", text);
        inputs = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
    state.counters["inputs"] = static_cast<double>(inputs);
}

void BM_ExtractOneLongLine(benchmark::State& state) {
    run(state, share_paste(static_cast<std::size_t>(state.range(0)), " "));
}
BENCHMARK(BM_ExtractOneLongLine)->Arg(128 << 10)->Arg(512 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// Bare BV ids and no link: the densest matches a paste can hold, one every 13 bytes.
void BM_ExtractIdsOneLongLine(benchmark::State& state) {
    std::string text;
    while (text.size() < static_cast<std::size_t>(state.range(0))) text += "BV1xx411c7mD ";
    run(state, text);
}
BENCHMARK(BM_ExtractIdsOneLongLine)->Arg(128 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_ExtractManyLines(benchmark::State& state) {
    run(state, share_paste(static_cast<std::size_t>(state.range(0)), "\n"));
}
BENCHMARK(BM_ExtractManyLines)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvanta::bench
