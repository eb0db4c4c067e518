#include <pthread.h>

#include "platform/process.hpp"
#include "platform/shell.hpp"
#include "util/text.hpp"

namespace orvanta::platform {

void open_folder(const std::filesystem::path& folder) {
    ProcessOptions options;
    options.argv = {"xdg-open", text::from_path(folder)};
    options.output = OutputMode::Discard;
    start_detached(options);
}

void open_file(const std::filesystem::path& file) {
    open_folder(file);  // xdg-open picks the program by the file's type
}

void set_current_thread_name(const std::string& name) {
    // Linux allows 15 bytes plus the terminating zero.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace orvanta::platform
