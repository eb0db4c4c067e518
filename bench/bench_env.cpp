// The benchmark process's sandbox: temporary LOCALAPPDATA, HOME and resource folder, and scratch folders.
#include "bench_env.hpp"

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "config/paths.hpp"
#include "util/token.hpp"

namespace orvanta::bench {

namespace fs = std::filesystem;

namespace {

fs::path& sandbox_slot() {
    static fs::path path;
    return path;
}

}  // namespace

void enter_sandbox() {
    std::string pattern = (fs::temp_directory_path() / "orvanta-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    sandbox_slot() = fs::path(pattern);
    const fs::path local = sandbox() / "local";
    const fs::path home = sandbox() / "home";
    const fs::path resources = sandbox() / "resources";
    fs::create_directories(local);
    fs::create_directories(home);
    // No media tool of the developer's tools/ folder is ever looked at.
    fs::create_directories(resources / "tools");
    set_resource_root_for_tests(resources);
    ::setenv("LOCALAPPDATA", local.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    // The curl comparison must take the same direct loopback path as our own client.
    for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY",
                             "all_proxy", "NO_PROXY", "no_proxy"})
        ::unsetenv(name);
}

void leave_sandbox() {
    if (sandbox_slot().empty()) return;
    std::error_code ignored;
    fs::remove_all(sandbox_slot(), ignored);
    sandbox_slot().clear();
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

const fs::path& sandbox() {
    return sandbox_slot();
}

ScratchFolder::ScratchFolder(const std::string& name)
    : path_(sandbox() / "scratch" / (name + "-" + new_token().substr(0, 8))) {
    fs::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

}  // namespace orvanta::bench
