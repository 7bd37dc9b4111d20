/*
 * Turns errors into text for the user or the log. The exception_ptr forms rethrow the stored error
 * to recover its type, then use the forms that take a reference.
 */
#include "base/Fail.h"

namespace zelko {

std::string localizedDescription(const std::exception& error) { return error.what(); }

std::string fullDescription(const std::exception& error) {
    // The cast also matches classes derived from Fail.
    if (dynamic_cast<const Fail*>(&error)) return "msg(\"" + std::string(error.what()) + "\")";
    return error.what();
}

namespace {
// The pointer must not be null, since rethrowing a null one is undefined.
template <typename Describe>
std::string describeStored(std::exception_ptr error, Describe describe) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return describe(caught);
    } catch (...) {
        return "unknown error";
    }
}
}  // namespace

std::string localizedDescription(std::exception_ptr error) {
    return describeStored(error, [](const std::exception& e) { return localizedDescription(e); });
}

std::string fullDescription(std::exception_ptr error) {
    return describeStored(error, [](const std::exception& e) { return fullDescription(e); });
}

}  // namespace zelko
