// The window on fakes: fake media tools in the sandbox and a local update site.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "config/identity.hpp"
#include "config/paths.hpp"
#include "platform/folders.hpp"
#include "support/fake_tools.hpp"
#include "support/publish.hpp"
#include "support/test_env.hpp"
#include "ui_test.hpp"
#include "util/sha256.hpp"

namespace orvanta::testing {

// Builds the surroundings of a window test before any window exists: the fake tools, then local
// servers that take the place of the update site, the picture host and the release host. The
// request handlers read strings that the serve_ methods replace, and manifest_lock_ guards these
// because requests are answered on the servers' own threads. The window is created by the first
// call of app(), so a test can still change what is served before it starts. The destructor takes
// the window down while the servers still exist. The free functions at the end answer questions
// and supply sample data.
WindowFixture::WindowFixture(const Json& download_plan) {
    install_fake_tools();
    Json config = Json::object({{"dump", sample("ytdlp-dump-youtube.json").string()},
                                {"playlist", sample("ytdlp-flat-playlist.json").string()}});
    if (!download_plan.empty()) config["download"] = download_plan;
    configure_fake_ytdlp(config);
    update_site_.route("www.tessmar.com");
    pictures_.route("i.ytimg.com");  // covers of parsed samples never leave the machine
    serve_manifest(std::string(APP_VERSION));
    for (const char* host : {"api.github.com", "github.com", "release-assets.githubusercontent.com"})
        release_host_.route(host);
    serve_engine_release("2025.11.12");
    // github.com sends every file on to its file host, as the real one does.
    release_host_.server().Get(R"(/yt-dlp/yt-dlp/releases/download/(.+))", [](const httplib::Request& request,
                                                                              httplib::Response& response) {
        // A request for .../download/2025.11.12/SHA2-256SUMS is sent on to
        // /files/2025.11.12/SHA2-256SUMS, and the handler below looks up
        // "2025.11.12/SHA2-256SUMS".
        response.status = 302;
        response.set_header("Location",
                            "https://release-assets.githubusercontent.com/files/" + request.matches[1].str());
    });
    release_host_.server().Get(R"(/files/(.+))",
                               [this](const httplib::Request& request, httplib::Response& response) {
                                   std::lock_guard<std::mutex> guard(manifest_lock_);
                                   // The captured part keeps its slash and so equals the
                                   // "version/name" key under which serve_engine_release stores
                                   // the file.
                                   const auto found = release_files_.find(request.matches[1].str());
                                   if (found == release_files_.end()) {
                                       response.status = 404;
                                       return;
                                   }
                                   // The body is copied into the response while the lock is held,
                                   // so a later change of the map cannot touch it.
                                   response.set_content(found->second, "application/octet-stream");
                               });
    release_host_.server().Get("/repos/yt-dlp/yt-dlp/releases/latest",
                               [this](const httplib::Request&, httplib::Response& response) {
                                   std::lock_guard<std::mutex> guard(manifest_lock_);
                                   response.set_content(release_listing_, "application/json");
                               });
    update_site_.server().Get("/downloads/orvanta/latest.json",
                              [this](const httplib::Request&, httplib::Response& response) {
                                  std::lock_guard<std::mutex> guard(manifest_lock_);
                                  response.set_content(manifest_, "application/json");
                              });
}

void WindowFixture::serve_manifest(const std::string& version) {
    // The digest has the length of a SHA-256 in hex but belongs to no real package, so a test that
    // downloads one needs a manifest of its own.
    Json download =
        Json::object({{"url", "https://www.tessmar.com/downloads/orvanta/Orvanta-" + version + ".zip"},
                      {"sha256", std::string(64, 'a')},
                      {"size", 1048576}});
    Json manifest = Json::object({{"schemaVersion", 1},
                                  {"product", "orvanta"},
                                  {"version", version},
                                  {"summary", "修复与改进"},
                                  {"download", std::move(download)}});
    // The text is built before the lock is taken, which then covers only the swap. A request gets
    // either the old manifest or the new one, whole.
    std::lock_guard<std::mutex> guard(manifest_lock_);
    manifest_ = json::dump_line(manifest);
}

void WindowFixture::serve_engine_release(const std::string& version, const std::string& given) {
    // A release always lists its files; one that only announces a version gets a stand-in.
    const std::string program = given.empty() ? std::string("not a program\n") : given;
    const std::string name = platform::executable_name("yt-dlp");
    const std::string base = "https://github.com/yt-dlp/yt-dlp/releases/download/" + version + "/";
    // One line in the form of sha256sum: digest, two blanks, file name. The digest is computed
    // from the bytes served, so the two agree for any program given.
    const std::string sums = Sha256::hex(program) + "  " + name + "\n";
    Json assets = Json::array();
    // Held until the listing is written, so that no request sees a listing whose files are not in
    // the map yet.
    std::lock_guard<std::mutex> guard(manifest_lock_);
    // The first element names its pair type because the loop could not deduce one from bare
    // braces.
    for (const auto& [file, body] :
         {std::pair<std::string, std::string>{name, program}, {"SHA2-256SUMS", sums}}) {
        // Files of versions served earlier stay in the map, and only the listing moves on; the
        // same version given again replaces its files.
        release_files_[version + "/" + file] = body;
        assets.push_back(
            Json::object({{"name", file}, {"size", body.size()}, {"browser_download_url", base + file}}));
    }
    release_listing_ = json::dump_line(Json::object({{"tag_name", version}, {"assets", std::move(assets)}}));
}

WindowFixture::~WindowFixture() {
    if (app_) {
        // Closing comes first, then the wait for the workers, then the destruction: the jobs
        // belong to the application, so it must not go while a worker may still use them. The wait
        // ends after 20 seconds at the latest.
        app_->close();
        app_->jobs.wait_for_workers(std::chrono::seconds(20));
        app_.reset();
    }
    // Objects given to deleteLater would otherwise wait for an event loop that may not run again;
    // nullptr covers all receivers.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

ui::NativeApplication& WindowFixture::app() {
    if (!app_) {
        app_ = std::make_unique<ui::NativeApplication>();
        app_->root->show();
    }
    return *app_;
}

bool WindowFixture::parse_sample(const std::string& platform) {
    ui::NativeApplication& window = app();
    window.switch_platform(platform);
    window.url_entry->setText("https://www.youtube.com/watch?v=dQw4w9WgXcQ");
    window._parse();
    // False means either that 30 seconds went by or that the parse ended without a result. parsed
    // is read only once busy is over.
    return QTest::qWaitFor([&] { return !window.busy; }, 30000) && window.parsed.has_value();
}

QDialog* open_question() {
    // The cast gives null both when no modal window is open and when the open one is not a dialog;
    // the object name then tells a question from other dialogs.
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    return dialog && dialog->objectName() == "question" ? dialog : nullptr;
}

QString question_text(QDialog* question) {
    QStringList texts;
    // The search includes nested widgets, so the text holds every label of the dialog, one after
    // the other.
    for (const QLabel* label : question->findChildren<QLabel*>()) texts << label->text();
    return texts.join('\n');
}

void answer_question(QDialog* question, bool yes) {
    // The question must be open and not null. The click runs its handlers before it returns.
    question->findChild<QPushButton*>(yes ? "question_yes" : "question_no")->click();
    // A dialog that deletes itself later is removed here, so the pointer must not be used after
    // this call.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

Json hanging_download() {
    const std::filesystem::path log = make_temp_dir("log") / "download.log";
    // The numbers fit together: 12.5 % of 10 MiB leaves 8.75 MiB, which at 1.5 MiB/s takes a
    // little under six seconds, hence 00:05.
    write_file(log,
               "[download] Destination: /tmp/job/source.f137.mp4\n"
               "[download]  12.5% of   10.00MiB at    1.50MiB/s ETA 00:05\n"
               "[download]  12.5% of   10.00MiB at    1.50MiB/s ETA 00:05\n");
    return Json::object({{"log", log.string()}, {"hang_after", 2}});
}

Json sample_description() {
    // The file is read again on each call, so a test may change its copy freely.
    return Json::parse(read_file(sample("ytdlp-dump-youtube.json")));
}

ParseResult published(ui::NativeApplication& app, const std::string& platform, const Json& info) {
    // The description goes through the window's own parser and is then read back from JSON into
    // the type _parsed_ready takes. Only youtube is published as coming from yt-dlp; the other
    // platforms count as direct.
    return from_json<ParseResult>(
        testing::publish(app.parser, platform, info, platform == "youtube" ? "yt-dlp" : "direct"));
}

}  // namespace orvanta::testing
