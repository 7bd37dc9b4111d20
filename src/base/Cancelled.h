#pragma once
// The error that ends work its caller no longer wants: a request aborted or a
// race called off through a std::stop_token. It is not a Fail, so its words
// never reach the user; readers that log their failures see "cancelled".
#include <stdexcept>

namespace zelko {

class Cancelled : public std::runtime_error {
public:
    Cancelled() : std::runtime_error("cancelled") {}
};

}  // namespace zelko
