// A Bilibili subtitle body turned into SRT: an ordinary video's (a few hundred cues) and a long live
// replay's machine track (tens of thousands), cues in the order the site writes them and shuffled.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>

#include "engines/subtitles.hpp"

namespace orvanta::bench {
namespace {

// A body of `count` cues of two seconds each, the text of the AI track's shape.
std::string subtitle_body(std::size_t count, bool shuffled) {
    Json body = Json::array();
    for (std::size_t at = 0; at < count; ++at) {
        const double from = static_cast<double>(at) * 2.13;
        body.push_back({{"from", from},
                        {"to", from + 1.97},
                        {"sid", at + 1},
                        {"location", 2},
                        {"content", "先把素材拖到时间线上\n然后按 S 键切开 " + std::to_string(at)},
                        {"music", 0}});
    }
    if (shuffled) std::shuffle(body.begin(), body.end(), std::mt19937(7));
    return Json{{"type", "AIsubtitle"}, {"lang", "zh"}, {"body", std::move(body)}}.dump();
}

void BM_SubtitleToSrt(benchmark::State& state) {
    const std::string body = subtitle_body(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(subtitle_json_to_srt(body));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_SubtitleToSrt)
    ->ArgsProduct({{500, 50000}, {0, 1}})
    ->ArgNames({"cues", "shuffled"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvanta::bench
