/*
 * Keeps running totals and durations and writes them out as Prometheus text. Single numbers are
 * relaxed atomics, while each histogram guards its buckets, sum and total with its own mutex.
 * Totals start at zero with the process and are never reset; only the readings in flight and the
 * open connections go down again. Rendering takes no lock over the whole, so figures in one scrape
 * may be a few requests apart.
 */
#include "Metrics.h"

#include <cstdio>

namespace zelko::Server {

const char* outcomeName(Outcome outcome) {
    // The names stand in the order of the Outcome enumerators, which index them. A new enumerator
    // needs its name at the same place and a larger outcomeCount; a name left out would leave a
    // null pointer at the end.
    static constexpr std::array<const char*, outcomeCount> names = {
        "read", "failed", "daily", "rate", "busy", "bad_request", "too_large", "too_slow", "not_found", "stopping",
        "operations"};
    return names[static_cast<std::size_t>(outcome)];
}

namespace {
std::string number(double value) {
    char text[32];
    // Seventeen significant digits let a double be read back exactly, at the price of longer text:
    // 0.1 is written as 0.10000000000000001.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}
}  // namespace

// bounds_ is declared first, so its size is known when counts_ is built. The bounds must ascend,
// since observe() stops at the first one that is not exceeded.
Histogram::Histogram(std::vector<double> bounds) : bounds_(std::move(bounds)), counts_(bounds_.size() + 1, 0) {}

void Histogram::observe(double seconds) {
    std::lock_guard guard(mutex_);
    // A value equal to a bound belongs to that bound, as "le" demands: for bounds 1, 2.5 and 5, an
    // observation of 2.5 goes to bucket 1 and one of 7 to bucket 3, the extra one past the last
    // bound.
    std::size_t bucket = 0;
    while (bucket < bounds_.size() && seconds > bounds_[bucket]) ++bucket;
    ++counts_[bucket];
    sum_ += seconds;
    ++total_;
}

std::string Histogram::render(const std::string& name, const std::string& help) const {
    std::lock_guard guard(mutex_);
    std::string text = "# HELP " + name + " " + help + "\n# TYPE " + name + " histogram\n";
    // Buckets are stored apart but published as running sums: counts of 2, 1, 0 and a last 1 come
    // out as 2, 3, 3 and, for +Inf, 4.
    std::uint64_t cumulative = 0;
    for (std::size_t index = 0; index < bounds_.size(); ++index) {
        cumulative += counts_[index];
        text += name + "_bucket{le=\"" + number(bounds_[index]) + "\"} " + std::to_string(cumulative) + "\n";
    }
    text += name + "_bucket{le=\"+Inf\"} " + std::to_string(total_) + "\n";
    text += name + "_sum " + number(sum_) + "\n";
    text += name + "_count " + std::to_string(total_) + "\n";
    return text;
}

Metrics::Metrics()
    : latency_({0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30}),
      upstream_({0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60}),
      counting_({0.00005, 0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.1, 0.25}) {}

void Metrics::request(Outcome outcome, double seconds) {
    outcomes_[static_cast<std::size_t>(outcome)].fetch_add(1, std::memory_order_relaxed);
    // Probes and scrapes are counted but not timed, so that their quick answers don't pull the
    // request durations down.
    if (outcome != Outcome::operations) latency_.observe(seconds);
}

void Metrics::reading(double seconds) { upstream_.observe(seconds); }

namespace {
std::size_t readingIndex(bool chat, Reader::Source source) {
    // Writing and reading both go through this index, so the layout of readings_ is settled here
    // alone.
    return (chat ? Reader::sourceCount : 0) + static_cast<std::size_t>(source);
}
}  // namespace

void Metrics::readingMade(bool chat, Reader::Source source) {
    readings_[readingIndex(chat, source)].fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t Metrics::readings(bool chat, Reader::Source source) const {
    return readings_[readingIndex(chat, source)].load(std::memory_order_relaxed);
}

std::uint64_t Metrics::count(Outcome outcome) const {
    return outcomes_[static_cast<std::size_t>(outcome)].load(std::memory_order_relaxed);
}

std::string Metrics::render() const {
    std::string text =
        "# HELP zelko_requests_total Requests answered, by outcome.\n# TYPE zelko_requests_total counter\n";
    // Outcomes still at zero are written too, so every series exists from the first scrape.
    for (std::size_t index = 0; index < outcomeCount; ++index)
        text += std::string("zelko_requests_total{outcome=\"") + outcomeName(static_cast<Outcome>(index)) + "\"} " +
                std::to_string(outcomes_[index].load(std::memory_order_relaxed)) + "\n";
    text += "# HELP zelko_readings_total Readings sent back, by kind and by the reader that made it.\n"
            "# TYPE zelko_readings_total counter\n";
    for (const bool chat : {true, false})
        for (const Reader::Source source : {Reader::Source::model, Reader::Source::layout, Reader::Source::free})
            text += std::string("zelko_readings_total{kind=\"") + (chat ? "chat" : "text") + "\",reader=\"" +
                    Reader::sourceName(source) + "\"} " + std::to_string(readings(chat, source)) + "\n";
    text += "# HELP zelko_limit_refusals_total Requests refused by a limit.\n# TYPE zelko_limit_refusals_total counter\n";
    // These are the same counts as in zelko_requests_total, read again under another name, so the
    // two must not be added up.
    for (const Outcome limit : {Outcome::daily, Outcome::rate, Outcome::busy})
        text += std::string("zelko_limit_refusals_total{limit=\"") + outcomeName(limit) + "\"} " +
                std::to_string(count(limit)) + "\n";
    text += "# HELP zelko_readings_in_flight Readings running now.\n# TYPE zelko_readings_in_flight gauge\n";
    text += "zelko_readings_in_flight " + std::to_string(inFlight_.load(std::memory_order_relaxed)) + "\n";
    text += "# HELP zelko_open_connections Client connections open now.\n# TYPE zelko_open_connections gauge\n";
    text += "zelko_open_connections " + std::to_string(connections_.load(std::memory_order_relaxed)) + "\n";
    text += "# HELP zelko_counter_store_failures_total Requests let through uncounted because the counter store "
            "did not answer.\n# TYPE zelko_counter_store_failures_total counter\n";
    text += "zelko_counter_store_failures_total " + std::to_string(storeFailures_.load(std::memory_order_relaxed)) +
            "\n";
    text += latency_.render("zelko_request_duration_seconds", "Time from a request's headers to its answer, /api/zelko.");
    text += upstream_.render("zelko_reading_duration_seconds", "Time the readers took on one snap.");
    text += counting_.render("zelko_counter_duration_seconds", "Time one step of a limit's count took.");
    return text;
}

}  // namespace zelko::Server
