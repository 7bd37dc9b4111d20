#pragma once
// Replies that lie about, cut short or bury a reader's answer: the same
// hostile server behaviour for every reader that talks HTTP, so that each
// reader's tests go through one table and only say what each row must end in.
#include <string>
#include <vector>

#include "support/FakeHttpServer.h"

namespace zelko::test {

struct HostileReply {
    std::string name;
    Reply reply;
};

namespace Hostile {
inline const std::string labelledHtml = "valid JSON labelled as HTML";
inline const std::string cutShort = "connection closed before the announced length";
inline const std::string flood = "20 MB that are not JSON, status 200";
inline const std::string floodAsError = "20 MB that are not JSON, status 500";
}  // namespace Hostile

// The 20 MB of HTML the flood rows send.
const std::string& floodBody();

// Every hostile row built around `good`, a body the reader would accept.
std::vector<HostileReply> hostileReplies(const std::string& good);

}  // namespace zelko::test
