// zelko-ocr: the free reader's OCR engine, kept loaded between snaps.
//
//     zelko-ocr TESSDATA LANGUAGES
//
// Loads the languages once, then answers requests on standard input (see
// Pipeline/EngineProtocol.h) until it reaches the end of it. Each answer is
// the text the stock `tesseract IMAGE - --tessdata-dir TESSDATA -l LANGUAGES
// --psm MODE` command prints for the same image: the same library calls with
// the same settings, and the engine forgets each page before the next.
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
#include <tesseract/baseapi.h>

#include "Pipeline/EngineProtocol.h"

namespace {

namespace Protocol = zelko::EngineProtocol;

// Reads from the request channel through a small buffer.
class Channel {
public:
    explicit Channel(int descriptor) : descriptor_(descriptor) {}

    // One header line; nothing at the end of the input or on a malformed line.
    std::optional<Protocol::Header> header() {
        std::string line;
        char byte = 0;
        while (next(byte)) {
            if (byte == '\n') return Protocol::parseHeader(line);
            if (line.size() >= Protocol::longestHeader) return std::nullopt;
            line.push_back(byte);
        }
        return std::nullopt;
    }

    bool bytes(size_t count, std::string& into) {
        into.clear();
        char byte = 0;
        while (into.size() < count && next(byte)) into.push_back(byte);
        return into.size() == count;
    }

    bool send(const std::string& message) {
        size_t sent = 0;
        while (sent < message.size()) {
            const ssize_t count = ::write(descriptor_, message.data() + sent, message.size() - sent);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return false;
            sent += static_cast<size_t>(count);
        }
        return true;
    }

private:
    bool next(char& byte) {
        if (position_ == filled_) {
            ssize_t count = 0;
            do {
                count = ::read(descriptor_, buffer_, sizeof buffer_);
            } while (count < 0 && errno == EINTR);
            if (count <= 0) return false;
            filled_ = static_cast<size_t>(count);
            position_ = 0;
        }
        byte = buffer_[position_++];
        return true;
    }

    int descriptor_;
    char buffer_[4096];
    size_t position_ = 0;
    size_t filled_ = 0;
};

// The stock command's recognition of one image file in one page mode, or
// nothing where the stock command prints nothing.
std::optional<std::string> recognise(tesseract::TessBaseAPI& api, const std::string& path, int pageMode, bool words) {
    api.SetPageSegMode(static_cast<tesseract::PageSegMode>(pageMode));
    Pix* image = pixRead(path.c_str());
    if (!image) return std::nullopt;
    api.SetInputName(path.c_str());
    api.SetImage(image);
    std::optional<std::string> text;
    if (api.Recognize(nullptr) >= 0) {
        const std::unique_ptr<char[]> utf8(words ? api.GetTSVText(0) : api.GetUTF8Text());
        if (utf8) text = utf8.get();
    }
    // The next page must not see anything of this one: one stock command
    // reads one page with a fresh engine.
    api.Clear();
    api.ClearAdaptiveClassifier();
    pixDestroy(&image);
    return text;
}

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

    tesseract::TessBaseAPI api;
    api.SetOutputName("-");
    if (api.Init(argv[1], argv[2], tesseract::OEM_DEFAULT, nullptr, 0, nullptr, nullptr, false) != 0) {
        // Straight out: the half-made engine is not worth tearing down, and
        // nothing run at exit may change the status the agent reads.
        _exit(zelko::EngineProtocol::cannotLoad);
    }

    std::string path;
    while (const auto request = channel.header()) {
        if (!channel.bytes(request->length, path)) return 2;
        std::string_view word = request->word;
        const bool words = word.starts_with(Protocol::wordsPrefix);
        if (words) word.remove_prefix(Protocol::wordsPrefix.size());
        int pageMode = -1;
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), pageMode);
        if (error != std::errc() || end != word.data() + word.size()) return 2;
        if (pageMode < 0 || pageMode >= tesseract::PSM_COUNT) return 2;
        const std::optional<std::string> text = recognise(api, path, pageMode, words);
        const std::string answer = text ? Protocol::message(Protocol::textAnswer, *text)
                                        : Protocol::message(Protocol::unreadableAnswer, "");
        if (!channel.send(answer)) return 2;
    }
    api.End();
    return 0;
}
