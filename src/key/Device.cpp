#include "key/Device.h"

#include <mutex>

#include <uuid/uuid.h>

#include "base/Names.h"

namespace zelko::Device {

std::string identifier(platform::Services& platform) {
    // Two first snaps at once must not store two identifiers.
    static std::mutex mutex;
    std::lock_guard guard(mutex);
    if (auto stored = platform.stringSetting(Names::Setting::deviceID)) return *stored;
    uuid_t bytes;
    uuid_generate_random(bytes);
    char text[37];
    uuid_unparse_lower(bytes, text);
    platform.setStringSetting(Names::Setting::deviceID, text);
    return text;
}

}  // namespace zelko::Device
