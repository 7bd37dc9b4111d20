// zelko-read: the agent's reader process, and the --ocr mode.
//
//     zelko-read [--image-module PATH]
//                                 serves the agent (see reader/ReaderProtocol.h),
//                                 with the image module the agent holds
//     zelko-read --ocr PATH ...   the --ocr mode, as `zelko --ocr PATH ...`
//
// Serving, it reads each request line on standard input with the reading
// pipeline (the vision model on the key the agent sent, the server, the free
// reader) and answers on the same socket, until its input ends. It loads the
// OCR engine and the image module as soon as it starts, which is when a snap
// starts. Its log lines go to the program's log, as the agent's do.
//
// The agent starts it; it must never outlive the agent. The kernel kills it
// when its parent goes, and the end of its input ends it too.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/Descriptor.h"
#include "base/Directories.h"
#include "base/Fail.h"
#include "base/Log.h"
#include "base/Memory.h"
#include "cli/CommandLine.h"
#include "http/Http.h"
#include "imaging/Imaging.h"
#include "ocr/OCR.h"
#include "reader/ReaderProtocol.h"
#include "reader/WarmReader.h"
#include "readers/ReadingPipeline.h"
#include "readers/SavedImage.h"

namespace {

namespace Protocol = zelko::ReaderProtocol;

// The answer to one request line.
Protocol::Answer answer(const std::string& line) {
    const std::optional<Protocol::Request> request = Protocol::request(line);
    if (!request) {
        // The line is not quoted: it may hold the user's key.
        zelko::log("reader: a request in a form we do not read");
        return {std::nullopt, Protocol::failedReading};
    }
    const zelko::Pipeline::Readers readers = zelko::Pipeline::Readers::given(request->key, request->device);
    try {
        if (!request->workingCopy)
            return {zelko::Pipeline::reading(readers, request->snap, request->pixelsPerPoint), ""};
        // The copy and what the readers derive from it go when the reading
        // ends, however it ends.
        const zelko::SavedImage::WorkingCopy copy(request->snap);
        return {zelko::Pipeline::reading(readers, copy.path(), request->pixelsPerPoint), ""};
    } catch (const std::exception& error) {
        return {std::nullopt, zelko::localizedDescription(error)};
    }
}

int serve() {
    // Killed with the agent, even in the middle of a reading.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Answers go back on the request socket; standard output goes nowhere,
    // so that nothing a library prints can be taken for an answer.
    const int answers = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    if (answers < 0) return 2;
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere < 0 || dup2(nowhere, STDOUT_FILENO) < 0) return 2;

    zelko::Http::globalInit();
    // The snap that started this process is being dragged: the engine and
    // the image library load meanwhile.
    zelko::OCR::warm();
    zelko::Imaging::preload();

    std::string pending;
    char buffer[65536];
    for (;;) {
        const size_t end = pending.find('\n');
        if (end == std::string::npos) {
            if (pending.size() > Protocol::longestLine) return 2;
            const ssize_t count = ::read(answers, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) continue;
            // The end of the input: the agent let us go, or went itself. A
            // request cut short is not answered.
            if (count <= 0) return pending.empty() ? 0 : 2;
            pending.append(buffer, static_cast<size_t>(count));
            continue;
        }
        const std::string line = pending.substr(0, end + 1);
        pending.erase(0, end + 1);
        // Each snap keeps the engine loaded as long as this process stays.
        zelko::OCR::warm();
        const std::string reply = Protocol::line(answer(line));
        if (!zelko::writeAll(answers, reply.data(), reply.size())) return 2;
        // The process waits for the next snap much longer than it read this
        // one: what the reading freed goes back to the system now.
        zelko::Memory::giveBack();
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Started through the agent's held file (/proc/self/fd/N), the process
    // would be named after the descriptor's number in ps and top.
    prctl(PR_SET_NAME, "zelko-read");
    // The image module, the OCR engine and its language data are found from
    // bin/ beside libexec/, as the zelko executable finds them.
    if (const std::string folder = zelko::Directories::executableFolder(); !folder.empty())
        zelko::Directories::findFilesAs((std::filesystem::path(folder) / ".." / ".." / "bin").lexically_normal().string());
    // Serving ends without the static destructors: the engine's and the
    // image module's loading threads may still run, and would read what
    // those destroy.
    if (argc == 1) zelko::CommandLine::end(serve());
    // The agent hands over the image module it holds, which may be all that
    // is left of it after a package upgrade or removal.
    if (argc == 3 && std::string_view(argv[1]) == zelko::Reader::imageModuleOption) {
        zelko::Imaging::hold(argv[2]);
        zelko::CommandLine::end(serve());
    }
    // The --ocr mode, handed over by the zelko executable, which has already
    // answered --help and --version and refused what is not ours.
    const std::vector<std::string> args(argv, argv + argc);
    if (const auto status = zelko::CommandLine::answer(args)) return *status;
    const zelko::CommandLine::Mode mode = zelko::CommandLine::dispatch(args);
    const auto* ocr = std::get_if<zelko::CommandLine::OcrMode>(&mode);
    if (!ocr) {
        std::cerr << "zelko-read: only --ocr runs here\n";
        return 2;
    }
    zelko::Http::globalInit();
    zelko::CommandLine::end(zelko::SavedImage::run(ocr->path, args, std::cout));
}
