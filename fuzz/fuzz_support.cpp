/*
 * Gives the fuzz targets a private folder, one settings store and one parser service per process,
 * helpers that cut up an input, and canned answers to HTTP requests. The shared objects are
 * function-local statics built on first use: the parser service pulls in the settings store, which
 * pulls in the sandbox, so the environment variables are set before either exists. The cutting
 * helpers return views into the caller's buffer, which must outlive them.
 */
#include "fuzz_support.hpp"

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

#include "config/settings_store.hpp"
#include "engines/parser_service.hpp"
#include "util/text.hpp"

namespace orvanta::fuzz {

namespace fs = std::filesystem;

namespace {

void set_variable(const char* name, const fs::path& value) {
#ifdef _WIN32
    _putenv_s(name, text::from_path(value).c_str());
#else
    ::setenv(name, text::from_path(value).c_str(), 1);
#endif
}

void clear_variable(const char* name) {
#ifdef _WIN32
    // On Windows an empty value removes the variable.
    _putenv_s(name, "");
#else
    ::unsetenv(name);
#endif
}

fs::path create_sandbox() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // create_directory() fails on an existing folder: nobody else's folder is ever taken over.
        const fs::path folder = fs::temp_directory_path() / ("orvanta-fuzz-" + std::to_string(random()));
        std::error_code ec;
        // A name already taken and a failed creation both lead to another random name; after 100
        // attempts the function throws.
        if (!fs::create_directory(folder, ec)) continue;
        fs::create_directories(folder / "local");
        fs::create_directories(folder / "home");
        set_variable("LOCALAPPDATA", folder / "local");
        set_variable("HOME", folder / "home");
        set_variable("USERPROFILE", folder / "home");
        clear_variable("XDG_DATA_HOME");
        // Nothing fuzzed may reach out through a proxy the machine happens to name.
        for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY",
                                 "all_proxy", "NO_PROXY", "no_proxy"})
            clear_variable(name);
        return folder;
    }
    throw std::runtime_error("no temporary folder for the fuzz target");
}

void remove_sandbox() {
    // The error_code overload keeps a failed removal from throwing inside an exit handler, which
    // would terminate the process.
    std::error_code ignored;
    fs::remove_all(sandbox(), ignored);
}

}  // namespace

const fs::path& sandbox() {
    static const fs::path folder = create_sandbox();
    // Registered once the folder is made, so that it runs before the path itself is destroyed.
    [[maybe_unused]] static const bool removed_at_exit = std::atexit(remove_sandbox) == 0;
    return folder;
}

SettingsStore& settings() {
    static SettingsStore store(sandbox() / "settings.json");
    return store;
}

ParserService& parser_service() {
    static ParserService& service = []() -> ParserService& {
        static ParserService made(settings());
        // Each reading moves the time on by two cache lifetimes T: a result stamped at 2T is read
        // at 4T or later, so it is at least 2T old.
        made.clock = [now = 0.0]() mutable { return now += 2 * PARSE_CACHE_SECONDS; };
        return made;
    }();
    return service;
}

std::vector<std::string_view> parts(std::string_view input, std::size_t count) {
    constexpr std::string_view separator = "\n----\n";
    std::vector<std::string_view> out;
    // Stops one part short of `count`, leaving the rest whole for the last part. With count 3,
    // "a\n----\nb" gives "a", "b" and an empty view.
    while (out.size() + 1 < count) {
        const std::size_t at = input.find(separator);
        if (at == std::string_view::npos) break;
        out.push_back(input.substr(0, at));
        // The separator's closing line break goes too, so a second "----" line directly after it
        // starts the next part as text and does not cut again.
        input.remove_prefix(at + separator.size());
    }
    out.push_back(input);
    out.resize(count);
    return out;
}

std::vector<std::string_view> lines(std::string_view input) {
    std::vector<std::string_view> out;
    while (!input.empty()) {
        const std::size_t end = input.find('\n');
        std::string_view line = input.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        out.push_back(line);
        // The last line may lack a line break. "a\n\nb" gives "a", "" and "b", while "a\n" gives
        // just "a", with no empty line after it.
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 1);
    }
    return out;
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + text::from_path(path));
}

void answer_requests(std::function<net::HttpResponse(const net::HttpRequest&)> answer) {
    net::TestRouting routing;
    routing.answer = std::move(answer);
    net::set_test_routing(std::move(routing));
}

net::HttpResponse ok_answer(const net::HttpRequest& request, std::string_view body) {
    net::HttpResponse response;
    response.status = 200;
    response.final_url = request.url;
    response.body = std::string(body);
    return response;
}

}  // namespace orvanta::fuzz

// Every target starts with its own sandbox, before libFuzzer or the replay driver runs the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    orvanta::fuzz::sandbox();
    return 0;
}
