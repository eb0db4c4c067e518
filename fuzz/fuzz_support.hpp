// What the fuzz targets share, under libFuzzer and in the replay driver alike: a private data folder per
// process, an input cut into parts, the stand-in that answers requests in place of the network, and
// the rule that tells a documented failure from a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.hpp"
#include "util/errors.hpp"

namespace orvanta {
class ParserService;
class SettingsStore;
}  // namespace orvanta

// libFuzzer's entry points: every target defines the second, fuzz_support.cpp the first (it makes the
// sandbox); the replay driver calls them too.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace orvanta::fuzz {

// A fresh temporary folder, made on the first call: LOCALAPPDATA and HOME point into it before any
// path of the program is read, the proxy variables are cleared, and it is removed when the process
// exits normally.
const std::filesystem::path& sandbox();

// The settings store of the sandbox, and a parser service on it whose parse results age out at the
// next parse, so that its cache never grows from one run to the next.
SettingsStore& settings();
ParserService& parser_service();

inline std::string_view bytes(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input cut at lines that hold "----" alone (not the first line) into exactly `count` parts: missing
// parts are empty, the last one keeps any further separators. Corpus files stay readable that way.
std::vector<std::string_view> parts(std::string_view input, std::size_t count);

// Lines without their line break ("\n" or "\r\n").
std::vector<std::string_view> lines(std::string_view input);

// Writes the bytes to the file (replacing it).
void write_file(const std::filesystem::path& path, std::string_view bytes);

// Every HTTP request of the process is answered by `answer` instead of the network from now on.
void answer_requests(std::function<net::HttpResponse(const net::HttpRequest&)> answer);
// A 200 answer with the body, arriving from the address asked for.
net::HttpResponse ok_answer(const net::HttpRequest& request, std::string_view body);

// Runs the action. AppError and its kinds are the documented failures of every function fuzzed here
// and end the run quietly; any other exception goes on, and libFuzzer (or the replay driver) reports
// it as the fault it is.
template <typename Action>
void allow_app_errors(Action&& action) {
    try {
        action();
    } catch (const AppError&) {
    }
}

}  // namespace orvanta::fuzz
