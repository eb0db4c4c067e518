#include <unistd.h>

#include "platform/self_update.hpp"

namespace orvanta::platform {

// Online replacement is Windows-only: every run elsewhere counts as a development run.
bool is_installed_build() {
    return false;
}

long current_process_id() {
    return static_cast<long>(::getpid());
}

}  // namespace orvanta::platform
