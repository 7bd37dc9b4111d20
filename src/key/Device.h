#pragma once
// The anonymous identifier the translation server is sent with every snap,
// kept in the settings file so that it stays the same between runs.
#include <string>

#include "platform/Services.h"

namespace zelko::Device {

// The identifier stored under "deviceID", made (a lower-case version-4 UUID)
// and stored on first use.
std::string identifier(platform::Services& platform);

}  // namespace zelko::Device
