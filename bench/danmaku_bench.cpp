// Danmaku of a busy 20-minute video: 20,000 comments read from the XML document and laid out as an
// ASS script for a 1080p picture. A download converts its comments once, right after the video, so
// reading and converting together should stay well under half a second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>

#include "engines/danmaku.hpp"

namespace orvanta::bench {
namespace {

constexpr double VIDEO_SECONDS = 20 * 60;

// The document as the platform writes it: one line, elements in no order of time, nine fields in
// "p". Mostly short scrolling comments, bursts around a few moments, now and then a long one, top
// and bottom ones, a few advanced and code comments, three sizes, some colours, references in texts.
std::string busy_document(int count) {
    std::mt19937 random(20241022);
    const std::string pieces[] = {"哈哈哈", "前方高能", "awsl",  "😂",        "2333",
                                  "好耶",   "名场面",   "泪目",  "打卡",     "？？？",
                                  "check",  "&lt;3",    "&amp;", "一键三连", "来了来了"};
    const int sizes[] = {25, 25, 25, 25, 25, 25, 25, 25, 18, 36};
    const std::uint32_t colours[] = {16777215, 16777215, 16777215, 16777215, 16777215, 16777215,
                                     16646914, 16740868, 52480,    4351678,  16765698};
    std::uniform_real_distribution<double> anywhere(0, VIDEO_SECONDS);
    std::normal_distribution<double> burst(0, 4);
    const double moments[] = {95, 312, 640, 641, 1002, 1150};

    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><i><chatserver>chat.bilibili.com</chatserver>"
        "<chatid>26512345678</chatid><mission>0</mission><maxlimit>20000</maxlimit><state>0</state>"
        "<real_name>0</real_name><source>k-v</source>";
    xml.reserve(static_cast<std::size_t>(count) * 120);
    for (int i = 0; i < count; ++i) {
        double time = random() % 3 == 0 ? moments[random() % 6] + burst(random) : anywhere(random);
        time = std::clamp(time, 0.0, VIDEO_SECONDS);
        const unsigned roll = random() % 100;
        const int mode = roll < 84 ? 1 : roll < 90 ? 5 : roll < 95 ? 4 : roll < 97 ? 6 : roll < 99 ? 7 : 8;
        std::string text;
        const int words =
            random() % 25 == 0 ? 12 + static_cast<int>(random() % 20) : 1 + static_cast<int>(random() % 4);
        for (int w = 0; w < words; ++w) text += pieces[random() % std::size(pieces)];
        char p[160];
        std::snprintf(p, sizeof p, "%.5f,%d,%d,%u,%lld,%d,%x,%lld,%d", time, mode,
                      sizes[random() % std::size(sizes)], colours[random() % std::size(colours)],
                      1729600000LL + i, mode >= 7 ? 2 : 0, static_cast<unsigned>(random()),
                      1467300000000000000LL + i * 7919LL, static_cast<int>(random() % 12));
        xml += "<d p=\"";
        xml += p;
        xml += "\">";
        xml += text;
        xml += "</d>";
    }
    xml += "</i>";
    return xml;
}

const std::string& document_text() {
    static const std::string xml = busy_document(20000);
    return xml;
}

void counters(benchmark::State& state, const DanmakuConversion& result) {
    state.counters["kept"] = static_cast<double>(result.kept);
    state.counters["density"] = static_cast<double>(result.dropped_by_density);
    state.counters["skipped"] = static_cast<double>(result.skipped_advanced + result.skipped_code);
}

void BM_DanmakuParse(benchmark::State& state) {
    const std::string& xml = document_text();
    for (auto _ : state) benchmark::DoNotOptimize(parse_danmaku_xml(xml));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_DanmakuParse)->Unit(benchmark::kMillisecond);

void BM_DanmakuConvert(benchmark::State& state) {
    const DanmakuDocument document = parse_danmaku_xml(document_text());
    DanmakuConversion result;
    for (auto _ : state) {
        result = danmaku_to_ass(document, 1920, 1080, DanmakuOptions{});
        benchmark::DoNotOptimize(result);
    }
    counters(state, result);
}
BENCHMARK(BM_DanmakuConvert)->Unit(benchmark::kMillisecond);

// What a download does: the fetched text in, the script out.
void BM_DanmakuParseAndConvert(benchmark::State& state) {
    const std::string& xml = document_text();
    DanmakuConversion result;
    for (auto _ : state) {
        result = danmaku_to_ass(parse_danmaku_xml(xml), 1920, 1080, DanmakuOptions{});
        benchmark::DoNotOptimize(result);
    }
    counters(state, result);
    state.counters["comments"] = 20000;
}
BENCHMARK(BM_DanmakuParseAndConvert)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvanta::bench
