#pragma once
// The loopback services of the soak: OpenAI, the translation server and the
// web translator, each answering a mix of good replies and faults.
#include <cstdint>

namespace zelko::soak {

struct Ports {
    uint16_t openai = 0;
    uint16_t server = 0;
    uint16_t translator = 0;
};

// Starts the three services, writes their Ports to portsOut, and serves until
// keepAlive reaches its end (the other side closed it).
void serve(unsigned seed, int portsOut, int keepAlive);

}  // namespace zelko::soak
