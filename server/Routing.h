#pragma once
// Which path and method go where: one pure decision made once a request's
// headers are in, so that the session holds no list of paths and a new
// endpoint is one line here and one case in the session.
#include <ostream>  // Boost 1.74's verb.hpp writes to a stream it does not include
#include <string_view>

#include <boost/beast/http/verb.hpp>

namespace zelko::Server {

enum class Route {
    snap,         // POST /api/zelko: read the snap in the body
    wrongMethod,  // /api/zelko by anything but POST
    health,       // GET or HEAD /healthz
    metrics,      // GET or HEAD /metrics
    ready,        // GET or HEAD /readyz
    notFound,     // any other path, or another method on the others
};

// The route for a request's method and target; a query after the path is
// ignored.
Route route(boost::beast::http::verb method, std::string_view target);

}  // namespace zelko::Server
