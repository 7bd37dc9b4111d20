/*
 * Translates several texts through one request and matches the reply back to them by line
 * position. translateEach joins the texts with oneLineEach and takes the reply if splitReply finds
 * the expected number of filled lines; otherwise oneByOne asks for each text from a few threads. A
 * single text skips the joining and is sent with its own line breaks.
 */
#include "layout/Translation.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "base/Log.h"
#include "translate/Translator.h"

namespace zelko::Layout {

namespace {

// Requests in flight at once when the bubbles go one by one; each has its
// own staggered attempts.
constexpr size_t parallelRequests = 6;

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::vector<std::string> oneByOne(const std::vector<std::string>& texts, std::stop_token stop) {
    std::vector<std::string> english(texts.size());
    std::atomic<size_t> next{0};
    std::mutex mutex;
    std::exception_ptr failure;
    {
        // The jthreads join when this scope closes, so failure and english are read only after the
        // last worker has ended.
        std::vector<std::jthread> workers;
        for (size_t worker = 0; worker < std::min(parallelRequests, texts.size()); ++worker) {
            workers.emplace_back([&] {
                // next++ hands out each index once, so workers write to different elements of
                // english and need no lock there.
                for (size_t at = next++; at < texts.size(); at = next++) {
                    try {
                        english[at] = Translator::toEnglish(texts[at], stop).english;
                    } catch (...) {
                        const std::lock_guard lock(mutex);
                        if (!failure) failure = std::current_exception();
                        // Keeps the workers from starting further texts; requests already running
                        // still finish, and only the first failure is rethrown.
                        next = texts.size();
                    }
                }
            });
        }
    }
    if (failure) std::rethrow_exception(failure);
    return english;
}

}  // namespace

std::string oneLineEach(const std::vector<std::string>& texts) {
    std::string request;
    for (size_t i = 0; i < texts.size(); ++i) {
        std::string line = texts[i];
        // Done before trimming, so a break at either end disappears and one inside cannot add a
        // line to the request.
        std::replace_if(line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
        if (i > 0) request += '\n';
        request += trimmed(line);
    }
    return request;
}

std::optional<std::vector<std::string>> splitReply(const std::string& english, size_t count) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t feed = english.find('\n', start);
        lines.push_back(trimmed(english.substr(start, feed == std::string::npos ? std::string::npos : feed - start)));
        if (feed == std::string::npos) break;
        start = feed + 1;
    }
    // A line feed at the end counts as opening one more, empty line: "a\nb\n" gives three lines
    // and is refused for a count of 2.
    if (lines.size() != count) return std::nullopt;
    if (std::any_of(lines.begin(), lines.end(), [](const std::string& line) { return line.empty(); })) return std::nullopt;
    return lines;
}

std::vector<std::string> translateEach(const std::vector<std::string>& texts, std::stop_token stop) {
    if (texts.empty()) return {};
    if (texts.size() == 1) return {Translator::toEnglish(texts.front(), stop).english};
    const Translator::Result together = Translator::toEnglishAsWritten(oneLineEach(texts), stop);
    if (auto lines = splitReply(together.english, texts.size())) return *lines;
    log("chat translation: the reply's lines did not match the bubbles, asking for each");
    return oneByOne(texts, stop);
}

}  // namespace zelko::Layout
