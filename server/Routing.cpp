// The routes, in one place: see Routing.h.
#include "Routing.h"

namespace zelko::Server {

namespace http = boost::beast::http;

Route route(http::verb method, std::string_view target) {
    const std::string_view path = target.substr(0, target.find('?'));
    if (path == "/api/zelko") return method == http::verb::post ? Route::snap : Route::wrongMethod;
    // The operations endpoints are read-only: anything but a read of them
    // is as unknown as a path that is not there.
    if (method != http::verb::get && method != http::verb::head) return Route::notFound;
    if (path == "/healthz") return Route::health;
    if (path == "/metrics") return Route::metrics;
    if (path == "/readyz") return Route::ready;
    return Route::notFound;
}

}  // namespace zelko::Server
