/*
 * Checks how links to Bilibili folders, spaces, series and videos become lists of downloadable
 * entries, by running the real lister against a fake HTTPS server. A test sets the handlers for
 * the endpoints it needs and calls the fixture's list(), which parses the text into a link and
 * lists it; the answers come from sample files that handlers may alter first. The server records
 * requests and the fixture their arrival times, so tests can check parameters, headers, request
 * counts and pauses as well as entries. Handlers run on the server's side while the test waits in
 * list(), so they are replaced between listings, not during one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "config/paths.hpp"
#include "config/settings_store.hpp"
#include "engines/collection_lister.hpp"
#include "engines/toolchain.hpp"
#include "engines/wbi.hpp"
#include "support/fake_server.hpp"
#include "support/fake_tools.hpp"
#include "support/test_env.hpp"
#include "util/errors.hpp"
#include "util/text.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Parses the sample anew on each call, so a handler can change its copy without affecting later
// answers.
Json sample_json(const char* name) {
    return Json::parse(testing::read_file(testing::sample(name)));
}

// The key pair the fake uploader endpoint checks signatures with. It has to match the keys in
// bilibili-nav-logged-out-wbi.json, because that is the answer the lister takes its accepted keys
// from.
const WbiKeys NAV_KEYS{"7cd084941338484aae1ad9425b84077c", "4932caff0ff746eab6f01bf08b70ac45"};

// "index title url" of each entry, and " ✗ reason" for an unavailable one.
std::vector<std::string> lines(const Collection& collection) {
    std::vector<std::string> out;
    for (const CollectionEntry& entry : collection.entries) {
        // Prints the entry's own index, not its position in the vector, so wrong numbering fails
        // the comparison as well.
        std::string line = std::to_string(entry.index) + " " + entry.title + " " + entry.url;
        if (!entry.available) line += " ✗ " + entry.unavailable_reason;
        out.push_back(line);
    }
    return out;
}

// The shortest waits that still show the pauses.
ListingOptions quick() {
    // The tests compare arrival gaps with the same literals (20ms, 60ms, 120ms), so a change here
    // needs the matching change there. The two risk control pauses allow two further tries, which
    // makes three requests for a page that stays refused.
    ListingOptions options;
    options.pauses.page = 20ms;
    options.pauses.risk_control = {60ms, 120ms};
    return options;
}

// Bilibili's web API and sites as one fake server: each endpoint answers what its handler says, and
// every request is recorded with the time it arrived.
class CollectionBilibili : public ::testing::Test {
  protected:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // Starts each test without saved data or cached WBI keys. The uploader test counts key fetches
    // from zero, and keys left over from an earlier listing would change that count.
    void SetUp() override {
        fs::remove_all(paths().data_root);
        wbi_key_cache().forget();
        for (const char* host : {"api.bilibili.com", "b23.tv", "www.bilibili.com", "space.bilibili.com"})
            server.route(host);
        // Registers the paths once, while the answer is looked up in handlers at request time, so
        // a test can replace a handler after SetUp. A path without a default below makes
        // handlers.at throw unless the test sets one before listing.
        for (const char* path :
             {"/x/web-interface/view", "/x/web-interface/nav", "/x/v3/fav/resource/list",
              "/x/v3/fav/folder/created/list-all", "/x/space/wbi/arc/search",
              "/x/polymer/web-space/seasons_archives_list", "/x/series/archives", "/x/v2/history/toview"}) {
            server.server().Get(path, [this, path = std::string(path)](const httplib::Request& request,
                                                                       httplib::Response& response) {
                {
                    // The test thread reads arrivals while the server may be answering, hence the
                    // lock. It is released before the handler runs, so a handler never executes
                    // with it held.
                    std::lock_guard guard(lock);
                    arrivals[path].push_back(Clock::now());
                }
                handlers.at(path)(request, response);
            });
        }
        handlers["/x/web-interface/view"] = [this](const httplib::Request& request,
                                                   httplib::Response& response) {
            json_answer(response, view_of(request.get_param_value("bvid")));
        };
        handlers["/x/web-interface/nav"] = [](const httplib::Request&, httplib::Response& response) {
            json_answer(response, sample_json("bilibili-nav-logged-out-wbi.json"));
        };
        handlers["/x/v3/fav/folder/created/list-all"] = [](const httplib::Request&,
                                                           httplib::Response& response) {
            json_answer(response, sample_json("bilibili-fav-folders.json"));
        };
        // Goes through the fixture for every request, so a test that assigns favourite_pages
        // changes the paging without a handler of its own.
        handlers["/x/v3/fav/resource/list"] = [this](const httplib::Request& request,
                                                     httplib::Response& response) {
            json_answer(response, favourites_page(std::stoi(request.get_param_value("pn"))));
        };
    }

    static void json_answer(httplib::Response& response, const Json& payload) {
        response.set_content(payload.dump(), "application/json");
    }

    // The view answer of the samples' videos: the three-part one, the 合集 episode, and the other
    // episodes made of it with their own parts.
    static Json view_of(const std::string& bvid) {
        // Only BV1AUxoebE5e keeps the season block. Another episode gets the same view with its
        // own bvid, title and pages put in, and a bvid found nowhere gets the error answer.
        if (bvid == "BV1xK4y1C7aT") return sample_json("bilibili-view.json");
        Json view = sample_json("bilibili-view-ugc-season.json");
        if (bvid == "BV1AUxoebE5e") return view;
        for (const Json& section : view["data"]["ugc_season"]["sections"])
            for (const Json& episode : section["episodes"])
                if (episode["bvid"] == bvid) {
                    view["data"]["bvid"] = bvid;
                    view["data"]["title"] = episode["title"];
                    view["data"]["pages"] = episode["pages"];
                    // Has to come after the three copies, because episode refers into this very
                    // block. Without the erase, the episode's view would still present itself as
                    // part of a season.
                    view["data"].erase("ugc_season");
                    return view;
                }
        return sample_json("bilibili-error.json");
    }

    // The favourites sample's four items spread over pages (the fourth is a deleted video).
    Json favourites_page(int number) const {
        Json page = sample_json("bilibili-fav-list.json");
        // A copy, since the next line empties the array it is taken from.
        const Json medias = page["data"]["medias"];
        page["data"]["medias"] = Json::array();
        // Page numbers start at 1. With the default {{0, 1}, {2}, {3}}, pn=1 gives items 0 and 1
        // with has_more true (1 < 3), and pn=3 gives item 3 with has_more false. Asking for pn=4
        // throws, so a lister that ignores has_more does not quietly get an empty page.
        for (const int at : favourite_pages.at(static_cast<std::size_t>(number - 1)))
            page["data"]["medias"].push_back(medias[static_cast<std::size_t>(at)]);
        page["data"]["has_more"] = number < static_cast<int>(favourite_pages.size());
        return page;
    }

    // Returns a copy made under the lock; a path that was never requested gives an empty vector.
    std::vector<Clock::time_point> arrivals_at(const std::string& path) {
        std::lock_guard guard(lock);
        return arrivals[path];
    }
    // Keeps the server's recording order, which the risk control test relies on to match a request
    // with its arrival time by position.
    std::vector<testing::RecordedRequest> requests_to(const std::string& path) {
        std::vector<testing::RecordedRequest> out;
        for (testing::RecordedRequest& request : server.requests())
            if (request.path == path) out.push_back(std::move(request));
        return out;
    }

    // Takes the same two steps as real input: recognise the link in the text, then list it. Text
    // without a collection link throws instead of dereferencing an empty optional.
    Collection list(std::string_view text, const ListingOptions& options = quick()) {
        const std::optional<CollectionLink> link = collection_link("bilibili", text);
        if (!link) throw std::logic_error("no collection link: " + std::string(text));
        return list_collection(*link, tools, options);
    }

    testing::FakeServer server{testing::Scheme::Https,
                               {"api.bilibili.com", "b23.tv", "www.bilibili.com", "space.bilibili.com"}};
    std::map<std::string, Handler> handlers;
    // One inner list per page; the numbers are positions in the sample's medias array. Item 0 is
    // the two-part video, so it yields two entries and needs a view request.
    std::vector<std::vector<int>> favourite_pages = {{0, 1}, {2}, {3}};
    std::mutex lock;
    std::map<std::string, std::vector<Clock::time_point>> arrivals;
    // Declared before tools, which is constructed from it; members are built in declaration order.
    SettingsStore settings{paths().settings_file};
    Toolchain tools{settings};
};

// Four items make five lines: the two-part video becomes one entry per part with ?p= in its
// address, and the deleted video keeps its place with the reason.
const std::vector<std::string> FAVOURITES = {
    "1 第3集 调色实战（两段） - P1 P1 一级调色 https://www.bilibili.com/video/BV194SPYkEHc?p=1",
    "2 第3集 调色实战（两段） - P2 P2 二级调色 https://www.bilibili.com/video/BV194SPYkEHc?p=2",
    "3 【4K】示例城市夜景延时摄影 https://www.bilibili.com/video/BV1AM4y1n7qc",
    "4 第1集 认识时间线 https://www.bilibili.com/video/BV1HY4y1f7vy",
    "5 已失效视频 https://www.bilibili.com/video/BV1gE411D7y2 ✗ 视频已被 UP 主删除",
};

TEST_F(CollectionBilibili, FavouritesPageAfterPageWithPartsAndADeletedVideo) {
    std::vector<std::pair<std::size_t, std::int64_t>> progress;  // (entries read, total) per page
    std::vector<std::string> reported;
    ListingOptions options = quick();
    options.on_page = [&](const ListingProgress& page) {
        // A missing total becomes -1, which matches no expected pair and so fails the comparison.
        progress.emplace_back(page.collection.entries.size(), page.collection.total.value_or(-1));
        for (const CollectionEntry& entry : page.new_entries) reported.push_back(entry.title);
    };
    const Collection favourites = list("https://space.bilibili.com/546195/favlist?fid=1052622095", options);

    EXPECT_EQ(favourites.kind, CollectionKind::favourites);
    EXPECT_EQ(favourites.id, "1052622095");
    EXPECT_EQ(favourites.title, "示例收藏夹");
    EXPECT_EQ(favourites.owner, "示例用户");
    EXPECT_EQ(favourites.total, 4);
    EXPECT_EQ(favourites.end, ListingEnd::complete);
    EXPECT_EQ(favourites.stopped_reason, "");
    EXPECT_EQ(lines(favourites), FAVOURITES);
    const CollectionEntry& part = favourites.entries[1];
    EXPECT_EQ(part.bvid, "BV194SPYkEHc");
    EXPECT_EQ(part.page, 2);
    EXPECT_EQ(part.duration, 845.0);  // the part's own length
    // Page 0 marks a video listed whole, whose address has no ?p=.
    EXPECT_EQ(favourites.entries[2].page, 0);
    EXPECT_EQ(favourites.entries[2].duration, 248.0);

    // The total counts the folder's items while the first number counts entries, so the last page
    // shows 5 entries of a total of 4. The first page already has 3, from two items.
    EXPECT_EQ(progress, (std::vector<std::pair<std::size_t, std::int64_t>>{{3, 4}, {4, 4}, {5, 4}}));
    EXPECT_EQ(reported.size(), 5u);  // each entry reported once, with its page

    const auto pages = requests_to("/x/v3/fav/resource/list");
    ASSERT_EQ(pages.size(), 3u);
    for (std::size_t at = 0; at < pages.size(); ++at) {
        EXPECT_EQ(pages[at].param("pn"), std::to_string(at + 1));
        EXPECT_EQ(pages[at].param("ps"), "20");
        EXPECT_EQ(pages[at].param("media_id"), "1052622095");
    }
    // Only the two-part video's view was asked for, for its parts.
    const auto views = requests_to("/x/web-interface/view");
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].param("bvid"), "BV194SPYkEHc");

    // Every request after the first waited the page pause.
    std::vector<Clock::time_point> times = arrivals_at("/x/v3/fav/resource/list");
    const std::vector<Clock::time_point> view_times = arrivals_at("/x/web-interface/view");
    // The pause applies across endpoints, so both sets of times are merged and sorted before the
    // gaps are measured. Three page requests and one view make four times and three gaps.
    times.insert(times.end(), view_times.begin(), view_times.end());
    std::sort(times.begin(), times.end());
    for (std::size_t at = 1; at < times.size(); ++at) EXPECT_GE(times[at] - times[at - 1], 20ms) << at;
}

TEST_F(CollectionBilibili, AShortLinkToASpaceListsItsDefaultFolder) {
    // The target address carries no fid, so the folder must be looked up in the space's folder
    // list, asked for with the up_mid taken from the path.
    server.redirect("/Fav1", "https://space.bilibili.com/546195/favlist?spm_id_from=333.1007");
    server.serve_text("/546195/favlist", 200, "<html></html>", "text/html");
    const Collection favourites = list("【示例用户的收藏夹】 https://b23.tv/Fav1");
    EXPECT_EQ(favourites.kind, CollectionKind::favourites);
    EXPECT_EQ(favourites.id, "442339095");  // the folder whose attr says "default"
    // The fake answers the same items for any media_id, so the entries alone would not show that
    // the right folder was read.
    EXPECT_EQ(requests_to("/x/v3/fav/resource/list").front().param("media_id"), "442339095");
    EXPECT_EQ(requests_to("/x/v3/fav/folder/created/list-all").front().param("up_mid"), "546195");
    EXPECT_EQ(lines(favourites), FAVOURITES);
}

// The uploader listing is WBI-signed: the fake checks the signature with the current keys and
// refuses (-352) one made with stale ones.
TEST_F(CollectionBilibili, UploaderSignedWithFreshKeysPageAfterPage) {
    int navs = 0;
    handlers["/x/web-interface/nav"] = [&navs](const httplib::Request&, httplib::Response& response) {
        Json nav = sample_json("bilibili-nav-logged-out-wbi.json");
        // The first answer still has yesterday's keys.
        if (++navs == 1)
            nav["data"]["wbi_img"] = {
                {"img_url", "https://i0.hdslb.com/bfs/wbi/0123456789abcdef0123456789abcdef.png"},
                {"sub_url", "https://i0.hdslb.com/bfs/wbi/fedcba9876543210fedcba9876543210.png"}};
        json_answer(response, nav);
    };
    handlers["/x/space/wbi/arc/search"] = [](const httplib::Request& request, httplib::Response& response) {
        QueryPairs params;
        std::string wts;
        for (const auto& [name, value] : request.params) {
            if (name == "wts") wts = value;
            if (name != "w_rid" && name != "wts") params.emplace_back(name, value);
        }
        // An empty wts is refused before std::stoll could throw on it. The signature is recomputed
        // over all other parameters except w_rid, so a parameter changed or added after signing is
        // refused too.
        if (wts.empty() ||
            request.get_param_value("w_rid") != wbi_signature(params, std::stoll(wts), NAV_KEYS)) {
            response.set_header("Bili-Status-Code", "-352");
            json_answer(response, sample_json("bilibili-risk-control.json"));
            return;
        }
        // 33 videos: a full first page of 30 (the sample's three over and over), then the three.
        Json page = sample_json("bilibili-space-arc-search.json");
        const Json three = page["data"]["list"]["vlist"];
        if (request.get_param_value("pn") == "1") {
            page["data"]["list"]["vlist"] = Json::array();
            // The repeats are deliberate: 33 entries are expected from three distinct videos, so
            // the lister must not merge duplicates. Position 29 holds item 29 % 3 = 2, and page 2
            // then supplies entries 31 to 33.
            for (int at = 0; at < 30; ++at) page["data"]["list"]["vlist"].push_back(three[at % 3]);
        }
        page["data"]["page"] = {{"pn", std::stoi(request.get_param_value("pn"))}, {"ps", 30}, {"count", 33}};
        json_answer(response, page);
    };

    const Collection uploads = list("https://space.bilibili.com/2233445/upload/video");
    EXPECT_EQ(uploads.kind, CollectionKind::uploader);
    EXPECT_EQ(uploads.end, ListingEnd::complete);
    EXPECT_EQ(uploads.total, 33);
    ASSERT_EQ(uploads.entries.size(), 33u);
    // The co-uploaded second video names another account: the owner is the space's.
    EXPECT_EQ(uploads.owner, "示例UP主");
    EXPECT_EQ(uploads.title, "示例UP主 的投稿");
    // 102 minutes and 5 seconds are 6125 seconds: the minutes may exceed 59 without an hours
    // field.
    EXPECT_EQ(uploads.entries[1].duration, 102 * 60 + 5.0);  // "102:05"
    EXPECT_EQ(uploads.entries[32].index, 33);
    EXPECT_EQ(uploads.entries[32].url, "https://www.bilibili.com/video/BV1AUxoebE5e");

    // The order is nav with stale keys, page 1 refused, nav again, page 1 accepted, page 2. The
    // refusal must lead to new keys, since repeating the request with the old ones would be
    // refused again.
    EXPECT_EQ(navs, 2);  // stale keys refused once, fetched again
    const auto searches = requests_to("/x/space/wbi/arc/search");
    ASSERT_EQ(searches.size(), 3u);  // page 1 refused, page 1, page 2
    for (const testing::RecordedRequest& search : searches) {
        EXPECT_EQ(search.param("mid"), "2233445");
        EXPECT_EQ(search.param("ps"), "30");
        EXPECT_EQ(search.header("Referer"), "https://space.bilibili.com/2233445/upload/video");
        EXPECT_EQ(search.header("Origin"), "https://space.bilibili.com");
    }
    EXPECT_EQ(searches[2].param("pn"), "2");

    // The keys are kept for the next listing.
    list("https://space.bilibili.com/2233445");
    // Still 2 after another listing, so that one signed its requests with the cached keys.
    EXPECT_EQ(navs, 2);
}

TEST_F(CollectionBilibili, SeasonAndSeriesArchives) {
    handlers["/x/polymer/web-space/seasons_archives_list"] = [](const httplib::Request&,
                                                                httplib::Response& response) {
        json_answer(response, sample_json("bilibili-season-archives.json"));
    };
    handlers["/x/series/archives"] = [](const httplib::Request&, httplib::Response& response) {
        Json page = sample_json("bilibili-series-archives.json");
        // The changed state must mark the second archive unavailable without removing it, so the
        // numbering and the total of 3 stay as they are.
        page["data"]["archives"][1]["state"] = -4;  // locked since it was added
        json_answer(response, page);
    };

    // This address form differs from the Referer expected below, so the header has to be built
    // from the ids and not copied from the given text.
    const Collection season = list("https://space.bilibili.com/2233445/channel/collectiondetail?sid=4123456");
    EXPECT_EQ(season.kind, CollectionKind::season);
    EXPECT_EQ(season.title, "示例合集：从零开始的剪辑课");
    EXPECT_EQ(season.total, 3);
    EXPECT_EQ(lines(season), (std::vector<std::string>{
                                 "1 第1集 认识时间线 https://www.bilibili.com/video/BV1HY4y1f7vy",
                                 "2 第2集 剪切与转场（上） https://www.bilibili.com/video/BV1AUxoebE5e",
                                 "3 第3集 调色实战（两段） https://www.bilibili.com/video/BV194SPYkEHc",
                             }));
    // The season archives give the two-part video as one entry with its whole length, unlike the
    // listing through a video's view, where it is split into parts.
    EXPECT_EQ(season.entries[2].duration, 2045.0);
    const auto archives = requests_to("/x/polymer/web-space/seasons_archives_list");
    ASSERT_EQ(archives.size(), 1u);
    EXPECT_EQ(archives[0].param("mid"), "2233445");
    EXPECT_EQ(archives[0].param("season_id"), "4123456");
    EXPECT_EQ(archives[0].param("page_num"), "1");
    // The endpoint checks that the call comes from a space page.
    EXPECT_EQ(archives[0].header("Referer"), "https://space.bilibili.com/2233445/lists/4123456?type=season");

    const Collection series = list("https://space.bilibili.com/2233445/lists/778899?type=series");
    EXPECT_EQ(series.kind, CollectionKind::series);
    EXPECT_EQ(series.total, 3);
    EXPECT_EQ(lines(series),
              (std::vector<std::string>{
                  "1 日常 vlog #12 搬家 https://www.bilibili.com/video/BV14EifYsEZg",
                  "2 日常 vlog #11 新机位 https://www.bilibili.com/video/BV1vn6cYcESS ✗ 视频已失效",
                  "3 日常 vlog #1 开箱 https://www.bilibili.com/video/BV1pN4y147Hc",
              }));
    EXPECT_EQ(requests_to("/x/series/archives").front().param("series_id"), "778899");
}

// Expected twice: once with the parts taken from the season block, once with them fetched from the
// episodes' own views. Both ways must give the same titles, numbers and addresses.
const std::vector<std::string> SEASON = {
    "1 第1集 认识时间线 https://www.bilibili.com/video/BV1HY4y1f7vy",
    "2 第2集 剪切与转场（上） https://www.bilibili.com/video/BV1AUxoebE5e",
    "3 第3集 调色实战（两段） - P1 P1 一级调色 https://www.bilibili.com/video/BV194SPYkEHc?p=1",
    "4 第3集 调色实战（两段） - P2 P2 二级调色 https://www.bilibili.com/video/BV194SPYkEHc?p=2",
};

TEST_F(CollectionBilibili, AVideoListsItsPartsOrItsSeason) {
    // The ?p=2 does not narrow the listing; all three parts are expected. The third has no title
    // of its own, so its line ends at "P3".
    const Collection parts = list("https://www.bilibili.com/video/BV1xK4y1C7aT?p=2");
    EXPECT_EQ(parts.kind, CollectionKind::pages);
    EXPECT_EQ(parts.id, "BV1xK4y1C7aT");
    EXPECT_EQ(parts.total, 3);
    EXPECT_EQ(parts.owner, "示例UP主");
    EXPECT_EQ(lines(parts),
              (std::vector<std::string>{
                  "1 【合集】示例三段式视频 - P1 第一部分 https://www.bilibili.com/video/BV1xK4y1C7aT?p=1",
                  "2 【合集】示例三段式视频 - P2 第二部分 https://www.bilibili.com/video/BV1xK4y1C7aT?p=2",
                  "3 【合集】示例三段式视频 - P3 https://www.bilibili.com/video/BV1xK4y1C7aT?p=3",
              }));
    EXPECT_EQ(parts.entries[2].page, 3);
    EXPECT_EQ(parts.entries[2].duration, 200.0);

    // A bare video id is accepted as well. This video's view carries a season block, so the season
    // is listed instead of the video's own parts.
    const Collection season = list("BV1AUxoebE5e");
    EXPECT_EQ(season.kind, CollectionKind::season);
    EXPECT_EQ(season.id, "4123456");
    EXPECT_EQ(season.title, "示例合集：从零开始的剪辑课");
    EXPECT_EQ(season.total, 3);  // episodes, as the platform counts them
    EXPECT_EQ(lines(season), SEASON);
    EXPECT_EQ(requests_to("/x/web-interface/view").size(), 2u);  // one view per listing

    // Older answers list no parts of the episodes: each episode's own view does.
    server.clear_requests();
    handlers["/x/web-interface/view"] = [](const httplib::Request& request, httplib::Response& response) {
        // The view is built first and stripped afterwards. view_of copies an episode's pages into
        // the view's own pages, so the parts survive there once the season block has lost them.
        Json view = view_of(request.get_param_value("bvid"));
        if (view["data"].contains("ugc_season"))
            for (Json& section : view["data"]["ugc_season"]["sections"])
                for (Json& episode : section["episodes"]) episode.erase("pages");
        json_answer(response, view);
    };
    EXPECT_EQ(lines(list("BV1AUxoebE5e")), SEASON);
    // One view to find the season and one for each of its three episodes, including the video the
    // listing started from.
    EXPECT_EQ(requests_to("/x/web-interface/view").size(), 4u);
}

TEST_F(CollectionBilibili, WatchLaterNeedsTheLogin) {
    const std::string login = "读取稍后再看需要登录 B站：请点击“登录 B站”扫码登录后再试。";
    bool expired = false;
    handlers["/x/v2/history/toview"] = [&expired](const httplib::Request&, httplib::Response& response) {
        json_answer(response, expired ? Json::parse(R"({"code":-101,"message":"账号未登录","ttl":1})")
                                      : sample_json("bilibili-toview.json"));
    };
    EXPECT_EQ(testing::error_message([&] { list("https://www.bilibili.com/watchlater/#/list"); }), login);
    // Without a saved login the listing fails before it sends a request.
    EXPECT_TRUE(requests_to("/x/v2/history/toview").empty());

    settings.save_bili_auth("SESSDATA=abc; bili_jct=def");
    // The bvid in the address names a single video, yet the whole watch-later list is expected.
    const Collection later = list("https://www.bilibili.com/list/watchlater?bvid=BV194SPYkEHc");
    EXPECT_EQ(later.kind, CollectionKind::watch_later);
    EXPECT_EQ(later.title, "稍后再看");
    EXPECT_EQ(later.total, 3);
    EXPECT_EQ(lines(later),
              (std::vector<std::string>{
                  "1 第3集 调色实战（两段） - P1 P1 一级调色 https://www.bilibili.com/video/BV194SPYkEHc?p=1",
                  "2 第3集 调色实战（两段） - P2 P2 二级调色 https://www.bilibili.com/video/BV194SPYkEHc?p=2",
                  "3 【4K】示例城市夜景延时摄影 https://www.bilibili.com/video/BV1AM4y1n7qc",
                  "4 示例游戏实况 第5期 https://www.bilibili.com/video/BV1tPiZYMEpH",
              }));
    EXPECT_EQ(requests_to("/x/v2/history/toview").front().header("Cookie"), "SESSDATA=abc; bili_jct=def");

    // The cookie is still saved, but the platform now answers -101. The person gets the same
    // message as with no login at all.
    expired = true;
    EXPECT_EQ(testing::error_message([&] { list("https://www.bilibili.com/watchlater"); }), login);
}

// Risk control refuses in two ways (HTTP 412 with an HTML page, or a code in a JSON answer). Each
// refusal is tried again twice after growing pauses; a third ends the listing with what was read.
TEST_F(CollectionBilibili, RiskControlBacksOffThenStopsKeepingWhatWasRead) {
    // The count 99 means "every time", as it exceeds the tries the lister makes. With 2 refusals
    // the third request succeeds and the listing completes, so 3 attempts go with either outcome.
    // The entries follow from the default pages: a stop at page 2 leaves 3, at page 3 leaves 4.
    const struct {
        const char* name;
        int page;      // the page that is refused
        int refusals;  // how often in a row
        std::function<void(httplib::Response&)> refuse;
        std::size_t attempts;  // requests for that page
        ListingEnd end;
        std::size_t entries;
        std::string reason;  // or the error when nothing was read
    } cases[] = {
        {"412 page", 2, 99,
         [](httplib::Response& response) {
             response.status = 412;
             response.set_content(testing::read_file(testing::sample("bilibili-risk-control-412.html")),
                                  "text/html");
         },
         3, ListingEnd::risk_control, 3, "B站暂时限制了访问（风控），已读取的 3 项仍可下载，请稍后再试。"},
        {"-352 page", 3, 99,
         [](httplib::Response& response) {
             json_answer(response, sample_json("bilibili-risk-control.json"));
         },
         3, ListingEnd::risk_control, 4, "B站暂时限制了访问（风控），已读取的 4 项仍可下载，请稍后再试。"},
        {"-352 twice", 2, 2,
         [](httplib::Response& response) {
             response.set_header("X-Bili-Gaia-Vvoucher", "voucher_6f1c2a9e-0b7d-4c3e-9a51-2d8e7f40b6c1");
             json_answer(response, sample_json("bilibili-risk-control.json"));
         },
         3, ListingEnd::complete, 5, ""},
        {"a bare voucher", 3, 1,
         [](httplib::Response& response) {
             // The code is 0 here, so success cannot be judged by the code alone: data holding
             // just a voucher counts as a refusal and is tried again.
             json_answer(response,
                         Json::parse(R"({"code":0,"message":"0","ttl":1,"data":{"v_voucher":"voucher_x"}})"));
         },
         2, ListingEnd::complete, 5, ""},
        {"-799 first page", 1, 99,
         [](httplib::Response& response) {
             json_answer(response,
                         Json::parse(R"({"code":-799,"message":"请求过于频繁，请稍后再试","ttl":1})"));
         },
         3, ListingEnd::risk_control, 0, "B站暂时限制了访问（风控），请稍后再试。"},
        // Unsigned calls get -403 for "no access", not from risk control: nothing to wait for.
        {"-403 unsigned", 2, 99,
         [](httplib::Response& response) {
             json_answer(response, Json::parse(R"({"code":-403,"message":"访问权限不足","ttl":1})"));
         },
         1, ListingEnd::failed, 3, "读取没有完成：访问权限不足。已读取的 3 项仍可下载。"},
        {"500 page", 3, 99, [](httplib::Response& response) { response.status = 500; }, 1, ListingEnd::failed,
         4, "读取没有完成：平台服务器繁忙，请稍后再试。已读取的 4 项仍可下载。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests and arrivals are cleared together, because they are paired by position further
        // down; clearing only one would shift the pairs.
        server.clear_requests();
        {
            std::lock_guard guard(lock);
            arrivals.clear();
        }
        int refused = 0;
        // Replaced for each case, so the captured references always belong to the current round.
        // Other pages, and the refused page once its refusals are used up, get the normal answer.
        handlers["/x/v3/fav/resource/list"] = [&](const httplib::Request& request,
                                                  httplib::Response& response) {
            if (std::stoi(request.get_param_value("pn")) == c.page && refused < c.refusals) {
                ++refused;
                c.refuse(response);
                return;
            }
            json_answer(response, favourites_page(std::stoi(request.get_param_value("pn"))));
        };
        Collection read;
        const std::string error = testing::error_message(
            [&] { read = list("https://space.bilibili.com/546195/favlist?fid=1052622095"); });
        // Zero entries stands for a listing that throws: with nothing read there is no partial
        // result to return, so reason is compared with the error text instead.
        if (c.entries == 0) {
            EXPECT_EQ(error, c.reason);
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(read.end, c.end);
            EXPECT_EQ(read.entries.size(), c.entries);
            EXPECT_EQ(read.stopped_reason, c.reason);
        }
        std::vector<Clock::time_point> attempts;
        const auto requests = requests_to("/x/v3/fav/resource/list");
        const auto times = arrivals_at("/x/v3/fav/resource/list");
        for (std::size_t at = 0; at < requests.size(); ++at)
            if (requests[at].param("pn") == std::to_string(c.page)) attempts.push_back(times[at]);
        ASSERT_EQ(attempts.size(), c.attempts);
        // The pauses before the tries again grow.
        if (attempts.size() > 1) {
            // Only lower bounds are checked, so a slow machine cannot fail the test. The size
            // checks are needed because some cases make one or two attempts.
            EXPECT_GE(attempts[1] - attempts[0], 60ms);
        }
        if (attempts.size() > 2) {
            EXPECT_GE(attempts[2] - attempts[1], 120ms);
        }
    }
}

// A stop request ends the listing at once, also in the middle of a pause, and keeps what was read.
TEST_F(CollectionBilibili, StopBetweenPagesEvenDuringThePause) {
    // The first page must not contain item 0: its view request would wait out the page pause
    // before on_page could start the stopping thread, and that pause is an hour here.
    favourite_pages = {{1}, {2}, {3}};
    std::stop_source stop;
    // Declared after stop, so it is destroyed and joined first; its thread uses stop by reference.
    std::jthread stopper;
    ListingOptions options = quick();
    options.pauses.page = std::chrono::hours(1);
    options.stop = stop.get_token();
    options.on_page = [&](const ListingProgress&) {
        stopper = std::jthread([&stop] {
            // Gives the listing time to enter the pause after the first page, so the stop has to
            // interrupt the wait. A pause that could not be interrupted would hold the test for an
            // hour.
            std::this_thread::sleep_for(20ms);
            stop.request_stop();
        });
    };
    const Collection read = list("https://space.bilibili.com/546195/favlist?fid=1052622095", options);
    EXPECT_EQ(read.end, ListingEnd::cancelled);
    EXPECT_EQ(read.stopped_reason, "已停止读取，已读取的 1 项仍可下载。");
    EXPECT_EQ(lines(read), (std::vector<std::string>{
                               "1 【4K】示例城市夜景延时摄影 https://www.bilibili.com/video/BV1AM4y1n7qc"}));
    EXPECT_EQ(requests_to("/x/v3/fav/resource/list").size(), 1u);

    // Stopped before it began: nothing is asked for.
    const Collection none = list("https://space.bilibili.com/546195/favlist?fid=1052622095", options);
    EXPECT_EQ(none.end, ListingEnd::cancelled);
    EXPECT_TRUE(none.entries.empty());
    EXPECT_EQ(requests_to("/x/v3/fav/resource/list").size(), 1u);
}

}  // namespace
}  // namespace orvanta
