// Shared pieces of the window tests: registration of Qt Test classes (one ctest entry per test
// function, each in its own process and sandbox) and a window built on fake tools and a fake update
// site.
#pragma once

#include <QObject>
#include <QTest>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "support/fake_server.hpp"
#include "ui/native_application.hpp"
#include "util/json.hpp"

// QCOMPARE on UTF-8 std::string shows both texts when they differ.
namespace QTest {
inline bool qCompare(const std::string& actual, const std::string& expected, const char* actual_expr,
                     const char* expected_expr, const char* file, int line) {
    return qCompare(QString::fromStdString(actual), QString::fromStdString(expected), actual_expr,
                    expected_expr, file, line);
}
}  // namespace QTest

class QDialog;

namespace orvanta::testing {

using UiTestFactory = std::function<std::unique_ptr<QObject>()>;
int register_ui_test(UiTestFactory factory);

#define ORVANTA_UI_TEST(Class)                             \
    [[maybe_unused]] static const int registered_##Class = \
        ::orvanta::testing::register_ui_test([] { return std::make_unique<Class>(); })

// The fake downloader answers every description with the YouTube sample (plus a download plan);
// the update site answers with a manifest of the running version, so no check finds an update.
class WindowFixture {
  public:
    explicit WindowFixture(const Json& download_plan = Json::object());
    ~WindowFixture();

    // The application, built on first use and shown.
    ui::NativeApplication& app();
    // A parse of the sample through the window, waited for.
    bool parse_sample(const std::string& platform = "youtube");
    // The update site's manifest names this version.
    void serve_manifest(const std::string& version);
    // The local update site (www.tessmar.com), for packages of its own.
    FakeServer& update_site() { return update_site_; }
    // YouTube's picture host (i.ytimg.com): answers 404 unless a test serves a cover there.
    FakeServer& pictures() { return pictures_; }
    // yt-dlp's release host (api.github.com, github.com and its file host): its latest release is
    // `version` with `program` (a stand-in when empty) as the file for this system and its SHA-256
    // list (no signature: the window's tests check hashes only). By default the fake downloader's own
    // version.
    void serve_engine_release(const std::string& version, const std::string& program = "");

  private:
    std::mutex manifest_lock_;
    std::string manifest_;  // guarded by manifest_lock_
    FakeServer update_site_;
    FakeServer pictures_{Scheme::Https, {"i.ytimg.com", "127.0.0.1"}};
    std::string release_listing_;                       // guarded by manifest_lock_
    std::map<std::string, std::string> release_files_;  // "version/name" → bytes; guarded by manifest_lock_
    FakeServer release_host_{
        Scheme::Https, {"api.github.com", "github.com", "release-assets.githubusercontent.com", "127.0.0.1"}};
    std::unique_ptr<ui::NativeApplication> app_;
};

// The window's open question (its themed yes/no modal), or null; its texts; and answering it.
QDialog* open_question();
QString question_text(QDialog* question);
void answer_question(QDialog* question, bool yes);

// A download plan that reports 12.5 % at 1.5 MiB/s and then hangs until the job is stopped.
Json hanging_download();

// A ParseResult published from a description, as the parser gives it for `platform`.
ParseResult published(ui::NativeApplication& app, const std::string& platform, const Json& info);
Json sample_description();

}  // namespace orvanta::testing
