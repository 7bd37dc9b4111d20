/*
 * Builds the table of misbehaving replies: two rows keep the good body but change its headers, two
 * bury the reader in one shared flood of HTML.
 */
#include "support/HostileReplies.h"

namespace zelko::test {

const std::string& floodBody() {
    static const std::string text = [] {
        std::string flood;
        while (flood.size() < 20 * 1024 * 1024) flood += "<p>upstream hiccup</p>\n";
        return flood;
    }();
    return text;
}

std::vector<HostileReply> hostileReplies(const std::string& good) {
    Reply labelledHtml = Reply::json(good);
    labelledHtml.headers = {{"Content-Type", "text/html; charset=iso-8859-1"}};
    Reply cutShort = Reply::json(good);
    // A 100-byte body is announced as 5100, so the stream ends before the promised length.
    cutShort.headers.emplace_back("Content-Length", std::to_string(good.size() + 5000));
    return {
        {Hostile::labelledHtml, labelledHtml},
        {Hostile::cutShort, cutShort},
        {Hostile::flood, Reply::text(floodBody(), 200)},
        {Hostile::floodAsError, Reply::text(floodBody(), 500)},
    };
}

}  // namespace zelko::test
