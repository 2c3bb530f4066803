/*
 * Turns one environment variable into a device choice. Unset keeps the defaults, an empty value
 * counts as gpu, and names must match exactly in lower case; other text keeps the default kind and
 * sets unknown.
 */
#include <cstdlib>
#include <string_view>

#include "platform/compute.h"

namespace curlweave::compute {

DeviceKindSetting deviceKindFromEnvironment() {
    DeviceKindSetting setting;
    const char* value = std::getenv("CURLWEAVE_COMPUTE_DEVICE");
    if (value == nullptr) return setting;
    setting.text = value;
    const std::string_view v(value);
    if (v.empty() || v == "gpu") {
        setting.kind = DeviceKind::gpu;
    } else if (v == "cpu") {
        setting.kind = DeviceKind::cpu;
    } else if (v == "none") {
        setting.kind = DeviceKind::none;
    } else {
        setting.unknown = true;
    }
    return setting;
}

}  // namespace curlweave::compute
