#pragma once
// The one error whose text is written for the user. Whatever catches it shows
// what() unchanged; log lines that want the full description use describe().
#include <exception>
#include <stdexcept>
#include <string>

namespace zelko {

class Fail : public std::runtime_error {
public:
    explicit Fail(const std::string& text) : std::runtime_error(text) {}
    const std::string text() const { return what(); }
};

// The text shown to a user: a Fail's own words, or the platform's description.
std::string localizedDescription(const std::exception& error);
std::string localizedDescription(std::exception_ptr error);

// The full description used in some log lines: a Fail reads msg("text"),
// anything else its own description.
std::string fullDescription(const std::exception& error);
std::string fullDescription(std::exception_ptr error);

}  // namespace zelko
