// The agent's one warm reader, and the reader program and image module it
// holds open from its start.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <utility>

#include "base/Directories.h"
#include "base/Fail.h"
#include "base/Log.h"
#include "reader/WarmReader.h"

namespace zelko::Reader {

std::optional<std::string> WarmReader::installedProgram() {
    const std::string folder = Directories::executableFolder();
    if (folder.empty()) return std::nullopt;
    const std::string program =
        (std::filesystem::path(folder).parent_path() / "libexec" / "zelko" / "zelko-read").string();
    if (::access(program.c_str(), X_OK) != 0) return std::nullopt;
    return program;
}

namespace {

// The reader program and the image module as hold() opened them, or -1.
std::atomic<int> heldProgram{-1};
std::atomic<int> heldModule{-1};

}  // namespace

void hold() {
    const std::string folder = Directories::executableFolder();
    if (folder.empty() || heldProgram.load() >= 0) return;
    const std::filesystem::path above = std::filesystem::path(folder).parent_path();
    // Kept for the life of the process; not inherited by the programs it starts.
    heldProgram.store(::open((above / "libexec" / "zelko" / "zelko-read").c_str(), O_RDONLY | O_CLOEXEC));
    heldModule.store(::open((above / ZELKO_MODULE_DIR / "libzelko-imaging.so").c_str(), O_RDONLY | O_CLOEXEC));
}

WarmReader* WarmReader::shared() {
    // Made once and never destroyed before the process ends: a reading on
    // another thread may still be using it while static objects go. Its
    // process dies with ours, which the kernel sees to.
    static WarmReader* const reader = []() -> WarmReader* {
        Settings settings;
        // The held files through /proc, which reaches them even after their
        // names are gone; the reader opens the module through ours.
        if (const int program = heldProgram.load(); program >= 0) {
            settings.program = "/proc/self/fd/" + std::to_string(program);
        } else if (const auto installed = installedProgram()) {
            settings.program = *installed;
        } else {
            return nullptr;
        }
        if (const int module = heldModule.load(); module >= 0)
            settings.arguments = {imageModuleOption, "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(module)};
        return new WarmReader(std::move(settings));
    }();
    return reader;
}

void warm() {
    if (WarmReader* reader = WarmReader::shared()) reader->warm();
}

ReaderProtocol::Answer read(const ReaderProtocol::Request& request) {
    if (WarmReader* reader = WarmReader::shared()) return reader->read(request);
    log("reader process missing");
    return {std::nullopt, ReaderProtocol::missingReader};
}

Reading readOrThrow(const ReaderProtocol::Request& request) {
    ReaderProtocol::Answer answer = read(request);
    if (!answer.reading) throw Fail(answer.message);
    return std::move(*answer.reading);
}

}  // namespace zelko::Reader
