// The reading step of the snap's path: see SnapReading.h.
#include "SnapReading.h"

#include <chrono>
#include <exception>

#include "AccessLog.h"
#include "Messages.h"
#include "base/Cancelled.h"
#include "base/Fail.h"
#include "Reader.h"

namespace zelko::Server {

namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;

// The callback fills result by reference and returns only the outcome, so the admission learns how
// the reading ended without seeing the answer.
SnapAnswer readSnap(Server::State& state, const Request::Snap& snap) {
    SnapAnswer result;
    const Outcome outcome = state.admission.withinDay(snap.device, std::chrono::system_clock::now(), [&] {
        // The duration is taken on the steady clock, since a change of the system clock, which
        // dates the device's day, would distort it.
        const auto start = Clock::now();
        state.metrics.readingStarted();
        try {
            const Reader::Result made =
                Reader::read(snap, state.key, state.options.modelTime, state.cancelReadings.get_token());
            state.metrics.readingMade(made.reading.isChat(), made.source);
            result.kind = made.reading.isChat() ? "chat" : "text";
            result.reader = Reader::sourceName(made.source);
            result.answer = reading(made.reading);
        } catch (const Fail& fail) {
            // A Fail's own text goes to the client. The text of other exceptions goes only to the
            // log, and the client gets a fixed message.
            result.answer = refusal(http::status::bad_gateway, fail.text(), Outcome::failed);
        } catch (const Cancelled&) {
            result.answer = refusal(http::status::service_unavailable, Messages::stopping, Outcome::stopping, false);
        } catch (const std::exception& error) {
            AccessLog::event(std::string("reading failed: ") + error.what());
            result.answer = refusal(http::status::bad_gateway, Messages::failed, Outcome::failed);
        }
        // Placed after the catches so that a failed or cancelled reading also ends its count and
        // has its time recorded.
        state.metrics.readingEnded();
        state.metrics.reading(std::chrono::duration<double>(Clock::now() - start).count());
        return result.answer.outcome;
    });
    // The refusals built in the callback carry failed or stopping. A spent day is answered here,
    // with kind and reader left empty.
    if (outcome == Outcome::daily)
        result.answer = refusal(http::status::too_many_requests, Messages::daily(state.options.daily), Outcome::daily);
    return result;
}

}  // namespace zelko::Server
