/*
 * There is no setting to read here, so the answer is empty.
 */
#include "platform/system_proxy.hpp"

namespace orvanta::platform {

std::string internet_settings_proxy_server() {
    return {};
}

}  // namespace orvanta::platform
