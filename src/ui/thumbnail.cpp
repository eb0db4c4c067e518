// Cover pictures: one request through the direct client with the platform's page as Referer.
#include "ui/thumbnail.hpp"

#include <QByteArray>
#include <QImageReader>

#include <algorithm>

#include "config/identity.hpp"
#include "engines/toolchain.hpp"
#include "net/http_client.hpp"
#include "ui/image_scale.hpp"
#include "util/errors.hpp"
#include "util/regex.hpp"
#include "util/translate.hpp"

namespace orvanta::ui {

namespace {

// A cover is a few hundred kilobytes; anything far larger is not worth holding for a preview.
constexpr std::size_t MAX_THUMBNAIL_BYTES = 8 * 1024 * 1024;

// Two platforms are matched by name; any other string, an empty or unknown one too, falls through
// to the YouTube address.
std::string referer_for(const std::string& platform) {
    if (platform == "bilibili") return std::string(BILIBILI_HOME_URL);
    if (platform == "douyin") return std::string(DOUYIN_HOME_URL);
    return "https://www." + std::string(YOUTUBE_SITE) + "/";
}

}  // namespace

std::string thumbnail_address(const std::string& url) {
    // The format list is asked for once, on the first call, and the answer is kept for the life of
    // the process.
    static const bool reads_webp = QImageReader::supportedImageFormats().contains("webp");
    if (reads_webp) return url;
    // The two groups keep everything but the folder and the ending: vi_webp/abc/hq.webp becomes
    // vi/abc/hq.jpg. An address with a query after .webp does not match and is returned unchanged.
    static const Regex youtube_webp(R"(^(https://i\.ytimg\.com/)vi_webp(/[^/]+/[^/?#]+)\.webp$)");
    if (const auto match = youtube_webp.search(url)) return match->group(1) + "vi" + match->group(2) + ".jpg";
    return url;
}

std::string fetch_thumbnail(const std::string& platform, const std::string& address) {
    net::HttpRequest request;
    request.url = address;
    request.headers = {{"User-Agent", std::string(USER_AGENT)}, {"Referer", referer_for(platform)}};
    request.timeout = std::chrono::milliseconds(15000);
    std::string body;
    net::_direct_opener().stream(
        request, [](const net::HttpResponse&) {},
        [&body](std::string_view block) {
            // Checked before the append, so body never grows past the limit; a picture of exactly
            // 8 MiB still passes.
            if (body.size() + block.size() > MAX_THUMBNAIL_BYTES) throw AppError(text::translate("ResultCard", "封面图片过大。"));
            body.append(block);
        },
        64 * 1024);
    return body;
}

QImage decode_thumbnail(const std::string& bytes) {
    QImage image;
    if (!image.loadFromData(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()))) || image.isNull())
        return {};
    const int height = THUMBNAIL_HEIGHT * 2;  // room for high-density screens
    // The width follows the picture's proportions up to 16:9. With a height of 216, a 480x360
    // picture gives 288, and a 2000x500 one gives 864, cut to 384. The outer max keeps a very
    // narrow picture at least one pixel wide.
    const int width =
        std::max(1, std::min(image.width() * height / std::max(1, image.height()), height * 16 / 9));
    return scaled_lanczos(image, width, height);
}

}  // namespace orvanta::ui
