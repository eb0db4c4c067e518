// Bilibili QR login against local passport and account endpoints that answer like Bilibili's: QR
// creation and images, the poll codes, the stored (protected) login, its validation and logout.
#include <gtest/gtest.h>
#include <png.h>
#include <qrencode.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "config/settings_store.hpp"
#include "engines/bilibili_login.hpp"
#include "engines/parser_service.hpp"
#include "engines/platform_http.hpp"
#include "support/fake_server.hpp"
#include "support/fake_tools.hpp"
#include "support/test_env.hpp"
#include "util/base64.hpp"
#include "util/errors.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;

// Must equal the key inside the recorded QR answer; create() checks that, and the poll tests rely
// on it.
constexpr const char* QR_KEY = "8d2a1b3c4d5e6f708192a3b4c5d6e7f8";
constexpr const char* POLL_PATH = "/x/passport-login/web/qrcode/poll";
constexpr const char* NAV_PATH = "/x/web-interface/nav";
// What poll reports for a key it does not hold, whether it was never registered or was dropped by
// a logout.
constexpr const char* EXPIRED_QR = "登录二维码已失效，请重新生成。";

Json sample_json(const char* name) {
    return Json::parse(testing::read_file(testing::sample(name)));
}

// The Set-Cookie lines of the recorded answer to a confirmed login.
std::vector<std::string> sample_login_cookies() {
    std::istringstream lines(testing::read_file(testing::sample("bilibili-qrcode-poll-success.headers")));
    std::vector<std::string> cookies;
    const std::string prefix = "Set-Cookie: ";
    for (std::string line; std::getline(lines, line);) {
        // getline cuts at the line feed only, so a file with CRLF endings would leave a carriage
        // return at the end of the cookie.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test.
        if (line.rfind(prefix, 0) == 0) cookies.push_back(line.substr(prefix.size()));
    }
    return cookies;
}

// The kept cookies of that answer, in arrival order.
const std::string SAMPLE_LOGIN_COOKIE =
    "SESSDATA=0a1b2c3d%2C1715760000%2Cabcde%2A51; bili_jct=9f8e7d6c5b4a39281706f5e4d3c2b1a0; "
    "DedeUserID=546195; DedeUserID__ckMd5=2d5e2b7f1c0a9e3b; sid=ab12cd34";

// The account expected from the logged-in sample answer. Tests that vary that answer copy this
// record and change the one member concerned.
Json sample_user() {
    return Json::object(
        {{"name", "示例用户"},
         {"mid", 546195},
         {"avatar", "https://i1.hdslb.com/bfs/face/c1733474892caa45952b2c09a89323157df7129a.jpg"},
         {"vip", true}});
}

// QR module matrices ------------------------------------------------------------------------------

using Matrix = std::vector<std::vector<bool>>;

// libqrencode's own encoding at level M, smallest version.
Matrix reference_matrix(const std::string& text) {
    // Version 0 lets libqrencode pick the smallest size that fits, and the final 1 keeps upper and
    // lower case apart. The result is a C allocation, hence the custom deleter.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    // An empty matrix stands for a failed encoding.
    if (!code) return {};
    Matrix matrix(code->width, std::vector<bool>(code->width));
    // Each byte of the code holds one module, row after row. Just its lowest bit is the colour,
    // the higher bits describe the module's role, so they are masked off.
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x) matrix[y][x] = code->data[y * code->width + x] & 1;
    return matrix;
}

// One byte per pixel, row after row without padding. A width of 0 is how a failed decoding is
// recognised.
struct GrayImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
    // Does not check its arguments: callers must stay within width and height.
    bool dark(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x] < 128; }
};

// Uses libpng's simplified interface in its required order: read the header, choose the output
// format, size the buffer, read the pixels. Failures are recorded with ADD_FAILURE, since the
// ASSERT macros cannot be used in a function that returns a value.
GrayImage decode_png(const std::string& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    GrayImage gray;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        ADD_FAILURE() << "not a PNG: " << image.message;
        return gray;
    }
    // Has to be set before PNG_IMAGE_SIZE, which works out the buffer size from the format along
    // with the dimensions. Grey output also spares the caller any difference in how the file
    // stores its colours.
    image.format = PNG_FORMAT_GRAY;
    gray.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, gray.pixels.data(), 0, nullptr)) {
        ADD_FAILURE() << "PNG cannot be read: " << image.message;
        png_image_free(&image);
        return {};
    }
    // The dimensions are filled in last, so a width above 0 means that the pixels were read
    // completely.
    gray.width = static_cast<int>(image.width);
    gray.height = static_cast<int>(image.height);
    return gray;
}

// The Base64 PNG shows exactly `expected`: square modules of whole pixels on a white quiet zone, still
// at least two pixels a module once the dialog scales it to 190 px.
void expect_png_shows(const std::string& base64_png, const Matrix& expected) {
    // The ASSERT macros in this helper leave only the helper; the calling test goes on with its
    // next statement.
    const auto bytes = base64::decode(base64_png);
    ASSERT_TRUE(bytes.has_value()) << "not standard Base64";
    const GrayImage image = decode_png(*bytes);
    ASSERT_GT(image.width, 0);
    ASSERT_EQ(image.width, image.height);
    // The divisor in the next step, so `expected` must have at least one row.
    const int modules = static_cast<int>(expected.size());
    // The finder pattern's corner is the first dark pixel on the diagonal; it sits `border` in.
    int corner = 0;
    while (corner < image.width && !image.dark(corner, corner)) ++corner;
    // Takes the quiet zone off both sides and divides the rest among the modules. For 21 modules
    // of 8 pixels with a border of 2, the width is 200 and the corner 16, so (200 - 32) / 21 = 8.
    // An image without any dark pixel has its corner at the full width, which makes this negative
    // or 0 and fails the next check.
    const int box = (image.width - 2 * corner) / modules;
    ASSERT_GT(box, 0);
    // Multiplying back exposes a remainder lost in the integer division: 8 * 21 + 32 gives 200
    // again only if the modules fill the width exactly.
    ASSERT_EQ(box * modules + 2 * corner, image.width);
    ASSERT_EQ(corner % box, 0) << "the quiet zone is not a whole number of modules";
    EXPECT_GE(corner / box, 2);
    // For the same example 190 * 8 / 200 = 7.6 pixels a module; longer texts have more modules and
    // come closer to the limit.
    EXPECT_GE(190.0 * box / image.width, 2.0);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const int mx = (x - corner) / box;
            const int my = (y - corner) / box;
            // The lower bounds are tested on x and y themselves, because integer division rounds
            // towards zero: a pixel one left of the corner gives -1 / 8 = 0 and would pass for
            // column 0.
            const bool inside = x >= corner && y >= corner && mx < modules && my < modules;
            // The matrix is read only for pixels inside the code; outside it the expected colour
            // is white.
            const bool want = inside && expected[my][mx];
            // Stops at the first wrong pixel, which keeps a shifted image from producing thousands
            // of messages.
            ASSERT_EQ(image.dark(x, y), want) << "pixel " << x << "," << y;
        }
}

// The SVG document's side (attributes and view box) and the modules its path paints: each piece
// of the path must be one 8-unit-high rectangle on the module grid, 2 modules in from the edge.
struct SvgQr {
    // Stays 0 when no square frame was found; `modules` is then empty as well.
    int side = 0;
    Matrix modules;
};

SvgQr read_svg(const std::string& svg) {
    SvgQr result;
    std::smatch match;
    // The raw string needs its own delimiter because the pattern itself contains a closing bracket
    // followed by a quote.
    const std::regex frame(R"svg(<svg [^>]*width="(\d+)" height="(\d+)" viewBox="0 0 (\d+) (\d+)")svg");
    if (!std::regex_search(svg, match, frame) || match[1] != match[2] || match[1] != match[3] ||
        match[1] != match[4]) {
        ADD_FAILURE() << "no square SVG frame: " << svg.substr(0, 200);
        return result;
    }
    result.side = std::stoi(match[1]);
    // Eight units a module and two quiet modules on each side: a side of 200 gives 200 / 8 - 4 =
    // 21 modules. The check after it also refuses sides that do not divide evenly.
    const int count = result.side / 8 - 4;
    if (count <= 0 || result.side % 8 != 0) {
        ADD_FAILURE() << "side " << result.side;
        return result;
    }
    result.modules.assign(count, std::vector<bool>(count));
    // Plain search, no regex: a pattern over the whole path data recurses once per character, past
    // the 1 MiB stack of a Windows thread.
    const std::size_t from = svg.find("<path d=\"");
    // Carries npos over when the path was not found, since adding 9 to npos would wrap round to a
    // small position. 9 is the length of the searched text, so the search for the closing quote
    // starts at the path data.
    const std::size_t to = from == std::string::npos ? from : svg.find('"', from + 9);
    if (to == std::string::npos) {
        ADD_FAILURE() << "no path";
        return result;
    }
    const std::string d = svg.substr(from + 9, to - from - 9);
    // One piece is a move, a line to the right, one down, one back to the left and a close: a
    // horizontal run of dark modules.
    const std::regex piece(R"(M(\d+),(\d+)h(\d+)v(\d+)h-(\d+)z)");
    std::size_t end = 0;
    // The iterator refers to both the text and the pattern without copying them, so both are kept
    // in named variables for the whole loop.
    for (auto it = std::sregex_iterator(d.begin(), d.end(), piece); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        // The iterator searches and would silently skip text it cannot match. Each piece must
        // therefore begin where the last one ended; a gap ends the loop and is reported by the
        // final check on `end`.
        if (static_cast<std::size_t>(m.position()) != end) break;
        end += m.length();
        const int x = std::stoi(m[1]), y = std::stoi(m[2]), w = std::stoi(m[3]);
        // The height must be exactly one module, and the line back must be as long as the line
        // out, or the shape would not be a rectangle.
        if (x % 8 || y % 8 || w % 8 || w == 0 || m[4] != "8" || m[5] != m[3]) {
            ADD_FAILURE() << "off the module grid: " << m.str();
            return result;
        }
        // Removes the two quiet modules: y = 16 is row 0. Likewise a run with x = 16 and w = 56
        // covers columns 0 to 6, as (16 + 56) / 8 - 2 = 7 is the excluded end.
        const int row = y / 8 - 2;
        for (int column = x / 8 - 2; column < (x + w) / 8 - 2; ++column) {
            // The bounds come first, so the lookup for a module already painted never leaves the
            // matrix.
            if (row < 0 || column < 0 || row >= count || column >= count || result.modules[row][column]) {
                ADD_FAILURE() << "outside the code or painted twice: " << m.str();
                return result;
            }
            result.modules[row][column] = true;
        }
    }
    EXPECT_EQ(end, d.size()) << "unexpected path text at " << end;
    return result;
}

// Bilibili's passport and account API, answering like the samples unless a test says otherwise.
// Members are public so that the case tables can arrange them.
class BilibiliLoginTest : public ::testing::Test {
  public:
    // The handlers read the members when a request arrives, not when they are registered. A test
    // can therefore change answer, status or cookies between two calls of the login.
    void SetUp() override {
        server.route("passport.bilibili.com");
        server.route("api.bilibili.com");
        server.server().Get("/x/passport-login/web/qrcode/generate",
                            [this](const httplib::Request&, httplib::Response& response) {
                                if (generate_status != 200) {
                                    response.status = generate_status;
                                    response.set_content("busy", "text/plain");
                                    return;
                                }
                                response.set_content(generate.dump(), "application/json");
                            });
        server.server().Get(POLL_PATH, [this](const httplib::Request&, httplib::Response& response) {
            // Runs before the answer is put together, while the client is still waiting inside its
            // poll.
            if (during_poll) during_poll();
            // cpp-httplib's set_header adds a header line and does not replace an earlier one, so
            // each cookie arrives in a Set-Cookie line of its own.
            for (const std::string& cookie : poll_cookies) response.set_header("Set-Cookie", cookie);
            response.set_content(poll_answer.dump(), "application/json");
        });
        server.server().Get(NAV_PATH, [this](const httplib::Request&, httplib::Response& response) {
            if (nav_status != 200) {
                response.status = nav_status;
                response.set_content("busy", "text/plain");
                return;
            }
            response.set_content(nav_body, "application/json");
        });
    }

    std::vector<testing::RecordedRequest> calls(const char* path) const {
        std::vector<testing::RecordedRequest> found;
        for (auto& request : server.requests())
            if (request.path == path) found.push_back(request);
        return found;
    }

    // A QR login answered with the sample's key.
    void create() {
        // Registers the key with `login`, which poll requires. Tests that poll QR_KEY successfully
        // have to create a QR code first.
        const Json created = to_json(login.create_qr());
        ASSERT_EQ(created["key"], QR_KEY);
    }

    // A confirmation carrying these cookies.
    void confirm_with(std::vector<std::string> cookies) {
        // Sets the answer and its cookies together, since a confirmation is judged by both.
        poll_answer = sample_json("bilibili-qrcode-poll-success.json");
        poll_cookies = std::move(cookies);
    }

    // The file as it lies on disk, for checks that the store's own reading would hide, such as
    // whether a cookie can be found in plain text.
    std::string settings_text() const { return testing::read_file(store.path()); }

    testing::FakeServer server{testing::Scheme::Https, {"passport.bilibili.com", "api.bilibili.com"}};
    Json generate = sample_json("bilibili-qrcode-generate.json");
    int generate_status = 200;
    Json poll_answer = sample_json("bilibili-qrcode-poll-waiting.json");
    std::vector<std::string> poll_cookies;
    std::function<void()> during_poll;
    // Kept as text and not as JSON, so that a test can also answer with something that does not
    // parse.
    std::string nav_body = testing::read_file(testing::sample("bilibili-nav.json"));
    int nav_status = 200;
    // A directory of its own for each test, so no login is left over from another one.
    SettingsStore store{testing::make_temp_dir("bili-login") / "settings.json"};
    // Declared after `store`, because members are built in the order of their declaration and this
    // one is constructed from the store.
    BilibiliLogin login{store};
};

TEST_F(BilibiliLoginTest, CreateQrRegistersTheLoginAndDrawsItsAddress) {
    const Json created = to_json(login.create_qr());
    std::vector<std::string> members;
    for (const auto& [name, value] : created.items()) members.push_back(name);
    // Compares the whole list, so an additional member or another order fails too.
    EXPECT_EQ(members, (std::vector<std::string>{"ok", "key", "state", "qrSvg", "qrPng"}));
    EXPECT_EQ(created["ok"], true);
    EXPECT_EQ(created["key"], QR_KEY);
    EXPECT_EQ(created["state"], "waiting");

    const std::string address = generate["data"]["url"];
    // The address is encoded a second time by libqrencode, and both pictures must match that
    // module by module, not merely be readable.
    const Matrix expected = reference_matrix(address);
    ASSERT_FALSE(expected.empty());
    expect_png_shows(created["qrPng"], expected);
    const SvgQr svg = read_svg(created["qrSvg"]);
    // The 4 are the two quiet modules on either side; each module is 8 units wide.
    EXPECT_EQ(svg.side, static_cast<int>(expected.size() + 4) * 8);
    EXPECT_EQ(svg.modules, expected);

    const auto generates = calls("/x/passport-login/web/qrcode/generate");
    ASSERT_EQ(generates.size(), 1u);
    EXPECT_EQ(generates[0].header("Host"), "passport.bilibili.com");
    // Asking for a QR code is done without any login.
    EXPECT_FALSE(generates[0].header("Cookie").has_value());

    // The key is now known to poll.
    EXPECT_EQ(to_json(login.poll(QR_KEY))["state"], "waiting");
}

TEST_F(BilibiliLoginTest, QrImagesUseLevelMTheSmallestVersionBorderTwoAndEightUnitsAModule) {
    // 14 bytes fill version 1 at level M exactly; one more needs version 2 (at L both would fit
    // version 1, at Q neither would).
    const struct {
        std::string text;
        // Version 1 has 21 modules a side and version 2 has 25, so the two sides are 25 * 8 = 200
        // and 29 * 8 = 232 units.
        int side;
    } cases[] = {{"abcdefghijklmn", (21 + 4) * 8}, {"abcdefghijklmno", (25 + 4) * 8}};
    for (const auto& example : cases) {
        SCOPED_TRACE(example.text);
        const std::string svg = BilibiliLogin::_qr_svg(example.text);
        EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
        const SvgQr read = read_svg(svg);
        EXPECT_EQ(read.side, example.side);
        EXPECT_EQ(read.modules, reference_matrix(example.text));
        // Both picture formats are checked for the same text, so they cannot drift apart in level
        // or version.
        expect_png_shows(BilibiliLogin::_qr_png_base64(example.text), reference_matrix(example.text));
    }
}

TEST_F(BilibiliLoginTest, PollFollowsThePassportCodes) {
    create();
    const struct {
        Json code;  // data.code of the answer; null: the answer has none of its own
        const char* state;
        const char* message;
    } cases[] = {
        {86101, "waiting", "等待扫码"}, {86090, "scanned", "已扫码，请在手机上确认"},
        {86101, "waiting", "等待扫码"}, {86038, "expired", "二维码已过期"},
        {12345, "waiting", "等待扫码"},  // a finished login is asked again, and unknown codes wait
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.code.dump());
        // Each case starts from the sample again and changes only the code, which shows that the
        // message comes from the code and not from the recorded text.
        poll_answer = sample_json("bilibili-qrcode-poll-scanned.json");
        poll_answer["data"]["code"] = example.code;
        // The complete answer is compared: before a confirmation `user` is an empty object, not a
        // missing member.
        const Json expected = Json::object({{"ok", true},
                                            {"key", QR_KEY},
                                            {"state", example.state},
                                            {"message", example.message},
                                            {"user", Json::object()}});
        EXPECT_EQ(to_json(login.poll(QR_KEY)), expected);
    }
    const auto polls = calls(POLL_PATH);
    // One request per poll, also after the expired code: the table does not remember a final state
    // and answer from it.
    ASSERT_EQ(polls.size(), std::size(cases));
    for (const auto& request : polls) {
        EXPECT_EQ(request.target, std::string(POLL_PATH) + "?qrcode_key=" + QR_KEY);
        EXPECT_EQ(request.header("Host"), "passport.bilibili.com");
        EXPECT_FALSE(request.header("Cookie").has_value());
    }
    // Until a login is confirmed, neither the account endpoint is asked nor anything stored.
    EXPECT_TRUE(calls(NAV_PATH).empty());
    EXPECT_FALSE(store.bili_auth().has_value());
}

TEST_F(BilibiliLoginTest, ConfirmedLoginStoresTheProtectedCookieAndTheAccount) {
    create();
    std::vector<std::string> cookies = sample_login_cookies();
    // Six recorded lines, of which five appear in SAMPLE_LOGIN_COOKIE. The check makes sure the
    // file was really read before the extra cookies are added.
    ASSERT_EQ(cookies.size(), 6u);
    cookies.push_back("SESSDATA=second-value; Path=/; Domain=bilibili.com");  // the first one counts
    cookies.push_back("buvid4=b4-value; Path=/");
    confirm_with(cookies);
    const std::string expected_cookie = SAMPLE_LOGIN_COOKIE + "; buvid4=b4-value";

    // One poll does the whole work here: it collects the cookies, asks for the account with them
    // and stores both.
    const Json result = to_json(login.poll(QR_KEY));
    EXPECT_EQ(result, Json::object({{"ok", true},
                                    {"key", QR_KEY},
                                    {"state", "success"},
                                    {"message", "登录成功"},
                                    {"user", sample_user()}}));
    const auto navs = calls(NAV_PATH);
    ASSERT_EQ(navs.size(), 1u);
    EXPECT_EQ(navs[0].header("Host"), "api.bilibili.com");
    // The raw head: the fake server's parser would percent-decode the recorded header value.
    std::size_t cookie_headers = 0;
    for (const std::string& head : server.raw_heads())
        if (head.rfind("GET /x/web-interface/nav ", 0) == 0) {
            ++cookie_headers;
            // The line breaks on both sides pin the complete header value; without them a longer
            // cookie would match as well.
            EXPECT_NE(head.find("\r\nCookie: " + expected_cookie + "\r\n"), std::string::npos) << head;
        }
    EXPECT_EQ(cookie_headers, 1u);

    // Through the store the cookie is readable again, in contrast to the file examined below.
    EXPECT_EQ(to_json(*store.bili_auth()),
              Json::object({{"cookie", expected_cookie}, {"user", sample_user()}}));
    EXPECT_EQ(login.cookie(), expected_cookie);
    const std::string file = settings_text();
    EXPECT_NE(file.find("protected_cookie"), std::string::npos);
    // Fragments of the values are searched, so a cookie stored in part would be noticed too, and
    // one cookie name for the case that names are written out.
    for (const char* secret : {"0a1b2c3d", "9f8e7d6c5b4a", "ab12cd34", "b4-value", "SESSDATA"})
        EXPECT_EQ(file.find(secret), std::string::npos) << secret;
    EXPECT_EQ(to_json(login.saved())["user"], sample_user());
}

TEST_F(BilibiliLoginTest, ConfirmedLoginIsStoredEvenWhenTheAccountLookupFails) {
    create();
    confirm_with(sample_login_cookies());
    // Only the account lookup fails. Losing the confirmed login over that would force the user to
    // scan again, so the cookie is kept with an empty account.
    nav_status = 500;
    const Json result = to_json(login.poll(QR_KEY));
    EXPECT_EQ(result["state"], "success");
    EXPECT_EQ(result["user"], Json::object());
    EXPECT_EQ(to_json(*store.bili_auth()),
              Json::object({{"cookie", SAMPLE_LOGIN_COOKIE}, {"user", Json::object()}}));
}

TEST_F(BilibiliLoginTest, PollFailures) {
    const struct {
        const char* name;
        // Receives the fixture, so a case can change the answer as well as the cookies.
        std::function<void(BilibiliLoginTest&)> arrange;
        const char* message;
    } cases[] = {
        {"refused with a message",
         [](BilibiliLoginTest& t) {
             t.poll_answer = Json::object({{"code", -400}, {"message", "请求错误"}});
         },
         "请求错误"},
        {"refused without a message",
         [](BilibiliLoginTest& t) {
             t.poll_answer = Json::object({{"code", -400}, {"message", ""}});
         },
         "登录状态读取失败。"},
        {"answer without a code",
         [](BilibiliLoginTest& t) {
             t.poll_answer = Json::object({{"data", Json::object()}});
         },
         "登录状态读取失败。"},
        {"confirmed without any kept cookie",
         [](BilibiliLoginTest& t) {
             // Two near misses: the first name only resembles a login cookie and the second
             // differs in case, so no cookie remains.
             t.confirm_with({"bili_ticket_expires=1700259200; Path=/", "sessdata=lower-case; Path=/"});
         },
         "登录成功，但没有拿到登录信息。"},
        {"confirmation without a code of its own counts as confirmed",
         [](BilibiliLoginTest& t) {
             // With no code inside "data" the outer code is used, and its 0 means confirmed. The
             // error is therefore the one about missing cookies, not the one about an unreadable
             // state.
             t.poll_answer = Json::object({{"code", 0}, {"data", Json::object({{"url", ""}})}});
             t.poll_cookies.clear();
         },
         "登录成功，但没有拿到登录信息。"},
    };
    // A single QR code serves the whole table: a failed poll leaves its key registered, otherwise
    // the later cases would report an expired code.
    create();
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        example.arrange(*this);
        EXPECT_EQ(testing::error_message([&] { login.poll(QR_KEY); }), example.message);
    }
    EXPECT_FALSE(store.bili_auth().has_value());
    EXPECT_TRUE(calls(NAV_PATH).empty());

    // A key the table never saw is the user's stale input; Bilibili is not asked.
    const std::size_t polls = calls(POLL_PATH).size();
    // Checks text and type together: the inner handler compares the message and rethrows, so that
    // the macro still sees the InputError.
    EXPECT_THROW(
        {
            try {
                login.poll("0123456789abcdef0123456789abcdef");
            } catch (const InputError& error) {
                EXPECT_STREQ(error.what(), EXPIRED_QR);
                throw;
            }
        },
        InputError);
    // No further request was made, so the key is looked up before Bilibili is contacted.
    EXPECT_EQ(calls(POLL_PATH).size(), polls);
}

TEST_F(BilibiliLoginTest, CreateQrFailures) {
    // A refusal uses Bilibili's message if there is one and a fixed text otherwise. The last two
    // cases succeed by code but lack a key or an address, and either one makes the answer useless.
    const struct {
        const char* name;
        Json answer;
        const char* message;
    } cases[] = {
        {"refused with a message", Json::object({{"code", -412}, {"message", "请求被拦截"}}), "请求被拦截"},
        {"refused without a message", Json::object({{"code", -1}, {"message", ""}}), "二维码生成失败。"},
        {"no code", Json::object({{"message", ""}}), "二维码生成失败。"},
        {"no key", Json::parse(R"({"code":0,"data":{"url":"https://account.bilibili.com/x"}})"),
         "B站没有返回登录二维码。"},
        {"empty address", Json::parse(R"({"code":0,"data":{"url":"","qrcode_key":"abc"}})"),
         "B站没有返回登录二维码。"},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        generate = example.answer;
        EXPECT_EQ(testing::error_message([&] { login.create_qr(); }), example.message);
    }
    // Nothing was registered: not even the key of the last answer.
    EXPECT_EQ(testing::error_message([&] { login.poll("abc"); }), EXPIRED_QR);

    // Transport failures come through with the client's own text.
    generate_status = 503;
    // The expected text is obtained by sending the same request directly, so the test does not
    // depend on the wording of the HTTP client.
    const std::string client_text = testing::error_message(
        [] { _json_request("https://passport.bilibili.com/x/passport-login/web/qrcode/generate"); });
    // Without this check two empty messages would count as equal.
    ASSERT_FALSE(client_text.empty());
    EXPECT_EQ(testing::error_message([&] { login.create_qr(); }), client_text);
}

TEST_F(BilibiliLoginTest, AccountRecordFromTheNavAnswer) {
    const Json nav = sample_json("bilibili-nav.json");
    // Works on its own copy of the sample, so the changes of one case do not add up with those of
    // another.
    auto with = [&](std::function<void(Json&)> change) {
        Json answer = nav;
        change(answer);
        return answer.dump();
    };
    // Members missing from the answer become empty strings, also for the numeric `mid`, and no
    // vip.
    const Json bare_user = Json::object({{"name", ""}, {"mid", ""}, {"avatar", ""}, {"vip", false}});
    Json plain_user = sample_user();
    plain_user["vip"] = false;
    const struct {
        const char* name;
        std::string body;
        int status;
        Json user;
    } cases[] = {
        {"logged in", nav.dump(), 200, sample_user()},
        {"vip only in vip.status", with([](Json& a) { a["data"]["vipStatus"] = 0; }), 200, sample_user()},
        {"vip only in vipStatus", with([](Json& a) { a["data"]["vip"]["status"] = 0; }), 200, sample_user()},
        {"no vip at all", with([](Json& a) {
             a["data"]["vipStatus"] = 0;
             a["data"]["vip"]["status"] = 0;
         }),
         200, plain_user},
        {"logged in without details", R"({"code":0,"data":{"isLogin":true}})", 200, bare_user},
        {"logged out", testing::read_file(testing::sample("bilibili-nav-logged-out.json")), 200,
         Json::object()},
        {"code 0 but not logged in", with([](Json& a) { a["data"]["isLogin"] = false; }), 200,
         Json::object()},
        {"not JSON", "<html>blocked</html>", 200, Json::object()},
        {"HTTP failure", "", 412, Json::object()},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        nav_body = example.body;
        nav_status = example.status;
        const std::optional<BiliUser> user = login._user("SESSDATA=abc");
        // No user compares as an empty object. A logged-out answer, a body that is not JSON and an
        // HTTP failure look alike here; saved(true) is where a failed lookup is reported as an
        // error.
        EXPECT_EQ(user ? to_json(*user) : Json::object(), example.user);
    }
    for (const auto& request : calls(NAV_PATH)) EXPECT_EQ(request.header("Cookie"), "SESSDATA=abc");
}

TEST_F(BilibiliLoginTest, SetCookieParsing) {
    const struct {
        const char* name;
        // A list that keeps order and repeated names, both of which the cases depend on. The eight
        // names that count are those of the last case.
        net::Headers headers;
        std::string cookie;
    } cases[] = {
        {"no cookies", {{"Content-Type", "application/json"}}, ""},
        {"the first of a name wins, attributes dropped",
         {{"Set-Cookie", "SESSDATA=first; Path=/; HttpOnly"}, {"Set-Cookie", "SESSDATA=second; Path=/"}},
         "SESSDATA=first"},
        {"names are case-sensitive and only the eight count",
         {{"Set-Cookie", "sessdata=x"}, {"Set-Cookie", "Sid=y"}, {"Set-Cookie", "bili_ticket=z"}},
         ""},
        {"a value without '=' is skipped and does not count",
         {{"Set-Cookie", "SESSDATA; Path=/"}, {"Set-Cookie", "SESSDATA=later"}},
         "SESSDATA=later"},
        {"trimmed, '=' inside the value and empty values kept",
         {{"Set-Cookie", "  buvid3=a=b ; Secure"}, {"Set-Cookie", "b_nut="}},
         "buvid3=a=b; b_nut="},
        {"arrival order, header names in any case",
         {{"set-cookie", "b_nut=8"},
          {"Set-Cookie", "buvid4=7"},
          {"SET-COOKIE", "DedeUserID=6"},
          {"Set-Cookie", "DedeUserID__ckMd5=5"},
          {"Set-Cookie", "buvid3=4"},
          {"Set-Cookie", "bili_jct=3"},
          {"Set-Cookie", "sid=2"},
          {"Set-Cookie", "SESSDATA=1"}},
         "b_nut=8; buvid4=7; DedeUserID=6; DedeUserID__ckMd5=5; buvid3=4; bili_jct=3; sid=2; SESSDATA=1"},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        net::HttpResponse response;
        response.headers = example.headers;
        // The parts are joined with "; ", the form of a Cookie request header, so the result can
        // be stored and sent as it is.
        EXPECT_EQ(BilibiliLogin::_parse_set_cookie(response), example.cookie);
    }
}

TEST_F(BilibiliLoginTest, SavedLoginWithAndWithoutValidation) {
    const Json empty = Json::object({{"ok", true}, {"state", "empty"}});
    EXPECT_EQ(to_json(login.saved()), empty);
    // With nothing stored there is nothing to validate. The check below that no account request
    // was made covers this call too.
    EXPECT_EQ(to_json(login.saved(true)), empty);
    EXPECT_EQ(login.cookie(), "");

    const Json old_user = Json::object({{"name", "旧名字"}, {"mid", 1}, {"avatar", ""}, {"vip", false}});
    // The fixed key "saved" takes the place of a QR key, as this login was read from the settings
    // and not from a poll.
    auto success = [](const Json& user) {
        return Json::object({{"ok", true}, {"state", "success"}, {"key", "saved"}, {"user", user}});
    };
    store.save_bili_auth("SESSDATA=kept", from_json<BiliUser>(old_user));
    EXPECT_EQ(to_json(login.saved()), success(old_user));
    EXPECT_TRUE(calls(NAV_PATH).empty());  // without validation Bilibili is not asked

    // Validation replaces the stored account by Bilibili's current one.
    EXPECT_EQ(to_json(login.saved(true)), success(sample_user()));
    EXPECT_EQ(calls(NAV_PATH).back().header("Cookie"), "SESSDATA=kept");
    EXPECT_EQ(to_json(*store.bili_auth()),
              Json::object({{"cookie", "SESSDATA=kept"}, {"user", sample_user()}}));

    // A failed lookup says nothing about the login: it is reported and the login stays.
    nav_status = 502;
    // The client's message is not compared, just that there is one. The difference from the next
    // step matters: an error keeps the cookie, a clear "not logged in" removes it.
    EXPECT_NE(testing::error_message([&] { login.saved(true); }), "");
    EXPECT_EQ(store.bili_auth()->cookie, "SESSDATA=kept");

    // Bilibili no longer accepting the cookie ends the login.
    nav_status = 200;
    nav_body = testing::read_file(testing::sample("bilibili-nav-logged-out.json"));
    // "expired" is reported once, by the call that removes the login; the one after it already
    // finds nothing and says "empty".
    EXPECT_EQ(to_json(login.saved(true)), Json::object({{"ok", true}, {"state", "expired"}}));
    EXPECT_FALSE(store.bili_auth().has_value());
    EXPECT_EQ(to_json(login.saved()), empty);

    // A stored account that is not an object reads as an empty one (a plain cookie from an older file).
    testing::write_file(store.path(), R"({"bilibili_auth": {"cookie": "SESSDATA=legacy", "user": "?"}})");
    // The hand-written file holds its cookie unprotected under "cookie", which is still accepted.
    EXPECT_EQ(to_json(login.saved()), success(Json::object()));
}

TEST_F(BilibiliLoginTest, LogoutForgetsTheLoginAndEveryQrLogin) {
    create();
    confirm_with(sample_login_cookies());
    ASSERT_EQ(to_json(login.poll(QR_KEY))["state"], "success");
    // Taken after the poll, so that the comparison below shows what logout alone sends.
    const std::size_t requests = server.requests().size();

    EXPECT_EQ(to_json(login.logout()), Json::object({{"ok", true}, {"state", "empty"}}));
    EXPECT_EQ(server.requests().size(), requests);  // Bilibili is not told
    EXPECT_FALSE(store.bili_auth().has_value());
    // The entry is gone from the file altogether and not merely emptied.
    EXPECT_EQ(settings_text().find("bilibili_auth"), std::string::npos);
    EXPECT_EQ(login.cookie(), "");
    // Polling this key worked a moment ago, so it is the logout that removed it from the table.
    EXPECT_EQ(testing::error_message([&] { login.poll(QR_KEY); }), EXPIRED_QR);
}

TEST_F(BilibiliLoginTest, LogoutWhilePollingIsNotUndone) {
    create();
    poll_answer = sample_json("bilibili-qrcode-poll-scanned.json");
    // Runs on the server's thread while the poll waits for its answer: it would block if the poll
    // held the table's lock during the request.
    during_poll = [this] { login.logout(); };
    // The poll already under way still returns the state it was told, but it must not put its key
    // back into the table; the next poll shows that.
    EXPECT_EQ(to_json(login.poll(QR_KEY))["state"], "scanned");
    during_poll = nullptr;
    EXPECT_EQ(testing::error_message([&] { login.poll(QR_KEY); }), EXPIRED_QR);
}

TEST(BilibiliLoginOwner, ParserServiceLogsInOnItsOwnSettingsStore) {
    SettingsStore store(testing::make_temp_dir("bili-owner") / "settings.json");
    ParserService service(store);
    // Saved after the service was built, so the login has to read the shared store when it is
    // asked and not a copy taken at construction.
    store.save_bili_auth("SESSDATA=owned");
    EXPECT_EQ(service.bilibili_login.cookie(), "SESSDATA=owned");
    service.bilibili_login.logout();
    EXPECT_FALSE(store.bili_auth().has_value());
}

}  // namespace
}  // namespace orvanta
