// Separable Lanczos-3 resampling: rows first, then columns, each output sample a normalised sum of
// the source samples under the filter (widened by the scale factor when shrinking).
#include "ui/image_scale.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvanta::ui {

namespace {

constexpr double LOBES = 3.0;
constexpr double PI = 3.14159265358979323846;

// The product of sin(πx)/(πx) and sin(πx/3)/(πx/3) as a single quotient. It is even, so only the
// absolute value matters, and the early return near zero avoids 0/0. Between 1 and 2 the result is
// negative: x = 1.5 gives 3 · (-1) · 1 / 22.2, about -0.135.
double lanczos(double x) {
    x = std::abs(x);
    if (x < 1e-9) return 1.0;
    if (x >= LOBES) return 0.0;
    const double px = PI * x;
    return LOBES * std::sin(px) * std::sin(px / LOBES) / (px * px);
}

struct Tap {
    int first = 0;
    std::vector<double> weights;
};

// For each output position, the first source index and the normalised weights of its taps.
std::vector<Tap> taps(int source_size, int target_size) {
    // Shrinking 100 samples to 50 gives scale 2 and support 6. Output 0 then has its centre at
    // 0.5, and clamping the range -5 to 6 at the border leaves taps 0 to 6.
    const double scale = static_cast<double>(source_size) / target_size;
    const double stretch = std::max(1.0, scale);  // a wider filter when shrinking avoids aliasing
    const double support = LOBES * stretch;
    std::vector<Tap> out(static_cast<std::size_t>(target_size));
    for (int i = 0; i < target_size; ++i) {
        const double centre = (i + 0.5) * scale - 0.5;
        // The + 1 here and the - 1 below leave out samples exactly on the edge of the support,
        // where the weight is zero anyway.
        const int first = std::max(0, static_cast<int>(std::floor(centre - support)) + 1);
        const int last = std::min(source_size - 1, static_cast<int>(std::ceil(centre + support)) - 1);
        Tap& tap = out[static_cast<std::size_t>(i)];
        tap.first = first;
        double sum = 0;
        for (int j = first; j <= last; ++j) {
            const double weight = lanczos((j - centre) / stretch);
            tap.weights.push_back(weight);
            sum += weight;
        }
        // Weights that add up to 1 keep a flat area at its value, also near the borders where part
        // of the filter is cut off.
        if (sum != 0)
            for (double& weight : tap.weights) weight /= sum;
    }
    return out;
}

// Channels as doubles, row-major, four per pixel (a, r, g, b).
using Plane = std::vector<double>;

}  // namespace

QImage scaled_lanczos(const QImage& source, int width, int height) {
    // taps divides by the target size, so a zero must be turned away before it is called.
    if (source.isNull() || width <= 0 || height <= 0) return {};
    // In ARGB32 a scan line is an array of QRgb, which the cast below depends on.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int sw = image.width();
    const int sh = image.height();

    Plane pixels(static_cast<std::size_t>(sw) * sh * 4);
    for (int y = 0; y < sh; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < sw; ++x) {
            double* p = &pixels[(static_cast<std::size_t>(y) * sw + x) * 4];
            p[0] = qAlpha(line[x]);
            p[1] = qRed(line[x]);
            p[2] = qGreen(line[x]);
            p[3] = qBlue(line[x]);
        }
    }

    const std::vector<Tap> across = taps(sw, width);
    // Target width by source height: going from 400 × 300 to 200 × 100, this holds 200 × 300
    // pixels. The values stay unrounded, including those below 0 or above 255.
    Plane rows(static_cast<std::size_t>(width) * sh * 4, 0.0);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < width; ++x) {
            const Tap& tap = across[static_cast<std::size_t>(x)];
            double* out = &rows[(static_cast<std::size_t>(y) * width + x) * 4];
            for (std::size_t k = 0; k < tap.weights.size(); ++k) {
                const double* in = &pixels[(static_cast<std::size_t>(y) * sw + tap.first + k) * 4];
                for (int c = 0; c < 4; ++c) out[c] += tap.weights[k] * in[c];
            }
        }

    const std::vector<Tap> down = taps(sh, height);
    QImage result(width, height, QImage::Format_ARGB32);
    // The negative lobes can overshoot at sharp edges: 258.4 ends as 255 and -3.2 as 0.
    const auto clamp = [](double value) { return std::clamp(static_cast<int>(std::lround(value)), 0, 255); };
    for (int y = 0; y < height; ++y) {
        const Tap& tap = down[static_cast<std::size_t>(y)];
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            double sum[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < tap.weights.size(); ++k) {
                const double* in = &rows[((tap.first + k) * static_cast<std::size_t>(width) + x) * 4];
                for (int c = 0; c < 4; ++c) sum[c] += tap.weights[k] * in[c];
            }
            line[x] = qRgba(clamp(sum[1]), clamp(sum[2]), clamp(sum[3]), clamp(sum[0]));
        }
    }
    return result;
}

}  // namespace orvanta::ui
