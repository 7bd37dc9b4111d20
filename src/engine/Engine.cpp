// zelko-ocr: the free reader's OCR engine, kept loaded between snaps.
//
//     zelko-ocr TESSDATA LANGUAGES
//
// Loads the languages once, then answers requests on standard input (see
// engine/EngineProtocol.h) until it reaches the end of it. Each answer is
// the page as the stock `tesseract IMAGE - --tessdata-dir TESSDATA -l
// LANGUAGES --psm MODE` command reads it, in its text or "tsv" form, except
// that with Hebrew and English each word comes back in the script it is
// written in (engine/Page.h); the engine forgets each page before the next.
//
// The agent starts it; it must never outlive the agent. The kernel kills it
// when its parent goes, and the end of standard input ends it too.
#include <fcntl.h>
#include <fenv.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>

#include <leptonica/allheaders.h>

#include "Page.h"
#include "engine/EngineProtocol.h"
#include "base/Descriptor.h"

namespace {

namespace Protocol = zelko::EngineProtocol;

// Reads from the request channel through a small buffer.
class Channel {
public:
    explicit Channel(int descriptor) : descriptor_(descriptor) {}

    // The next whole message; nothing at the end of the input or on a
    // malformed one. cutShort() then tells an input that ended inside a
    // message's body.
    std::optional<Protocol::Reader> message() {
        Protocol::Reader reader;
        while (!reader.complete()) {
            if (position_ == filled_ && !fill()) {
                cutShort_ = reader.hasHeader();
                return std::nullopt;
            }
            position_ += reader.feed(std::string_view(buffer_ + position_, filled_ - position_));
            if (reader.malformed()) return std::nullopt;
        }
        return reader;
    }

    bool cutShort() const { return cutShort_; }

    bool send(const std::string& message) { return zelko::writeAll(descriptor_, message.data(), message.size()); }

private:
    bool fill() {
        ssize_t count = 0;
        do {
            count = ::read(descriptor_, buffer_, sizeof buffer_);
        } while (count < 0 && errno == EINTR);
        if (count <= 0) return false;
        filled_ = static_cast<size_t>(count);
        position_ = 0;
        return true;
    }

    int descriptor_;
    char buffer_[4096];
    size_t position_ = 0;
    size_t filled_ = 0;
    bool cutShort_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TESSDATA LANGUAGES\n", argv[0]);
        return 2;
    }
    // Killed with the agent, even in the middle of a page.
    prctl(PR_SET_PDEATHSIG, SIGKILL);

    // Answers go back on the request socket; standard output goes nowhere, so
    // that nothing the library prints can be taken for an answer.
    const int answers = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    if (answers < 0) return 2;
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere < 0 || dup2(nowhere, STDOUT_FILENO) < 0) return 2;
    Channel channel(answers);

    // As the stock command: arithmetic faults stop the engine instead of
    // reading on with nonsense, and Leptonica reports errors only.
    feenableexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID);
    setMsgSeverity(L_SEVERITY_ERROR);

    zelko::Engine::PageReader reader(argv[1], argv[2]);
    if (!reader.loaded()) {
        // Straight out: the half-made engine is not worth tearing down, and
        // nothing run at exit may change the status the agent reads.
        _exit(zelko::EngineProtocol::cannotLoad);
    }

    while (const auto request = channel.message()) {
        const std::string& path = request->body();
        std::string_view word = request->header().word;
        const bool words = word.starts_with(Protocol::wordsPrefix);
        if (words) word.remove_prefix(Protocol::wordsPrefix.size());
        int pageMode = -1;
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), pageMode);
        if (error != std::errc() || end != word.data() + word.size()) return 2;
        if (pageMode < 0 || pageMode >= tesseract::PSM_COUNT) return 2;
        const auto found = reader.read(path, pageMode);
        const std::string answer =
            found ? Protocol::message(Protocol::textAnswer, words ? zelko::Engine::rows(*found) : zelko::Engine::text(*found))
                  : Protocol::message(Protocol::unreadableAnswer, "");
        if (!channel.send(answer)) return 2;
    }
    if (channel.cutShort()) return 2;
    reader.end();
    return 0;
}
