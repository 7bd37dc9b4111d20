#include "imaging/Imaging.h"

#include <dlfcn.h>
#include <fcntl.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "base/Directories.h"
#include "imaging/Module.h"
#include "base/Fail.h"

namespace zelko::Imaging {

namespace {

std::optional<std::string> heldPath();

// The loaded module and its entry points. Never unloaded: libvips keeps
// threads and global state that must outlive any reading.
class Module {
public:
    static const Module& shared() {
        // A failed load throws out of the initialisation, so the next reading
        // tries again.
        static const Module module;
        return module;
    }

    ZelkoImagingGray gray = nullptr;
    ZelkoImagingPng png = nullptr;
    ZelkoImagingJpeg jpeg = nullptr;
    ZelkoImagingSize size = nullptr;

private:
    Module() {
        const std::optional<std::string> path = heldPath();
        if (!path) throw Fail(std::string(missingModule) + "the program's own path is unknown");
        // An absolute path: the loader searches no folder for it. RTLD_NOW
        // finds a missing symbol here rather than in the middle of a reading.
        void* handle = ::dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) throw Fail(std::string(missingModule) + ::dlerror());
        gray = reinterpret_cast<ZelkoImagingGray>(entry(handle, graySymbol));
        png = reinterpret_cast<ZelkoImagingPng>(entry(handle, pngSymbol));
        jpeg = reinterpret_cast<ZelkoImagingJpeg>(entry(handle, jpegSymbol));
        size = reinterpret_cast<ZelkoImagingSize>(entry(handle, sizeSymbol));
    }

    static void* entry(void* handle, const char* name) {
        void* symbol = ::dlsym(handle, name);
        if (!symbol) throw Fail(std::string(missingModule) + name + " is missing");
        return symbol;
    }
};

// The module's file as hold() opened it, or -1.
std::atomic<int> heldFile{-1};

// The held file through /proc, which reaches it even after its name is gone,
// else the module's own path.
std::optional<std::string> heldPath() {
    const int file = heldFile.load();
    if (file >= 0) return "/proc/self/fd/" + std::to_string(file);
    return modulePath();
}

// What one call into the module hands back, its bytes in the container the
// caller returns, so that they are copied once.
template <typename Bytes>
struct Answer {
    Bytes bytes;
    std::string failure;

    static void toBytes(void* receiver, const void* bytes, size_t size) {
        const auto* first = static_cast<const char*>(bytes);
        static_cast<Answer*>(receiver)->bytes.assign(first, first + size);
    }

    static void toFailure(void* receiver, const void* bytes, size_t size) {
        static_cast<Answer*>(receiver)->failure.assign(static_cast<const char*>(bytes), size);
    }
};

// Throws what the module's result code stands for.
void check(int result, const std::string& failure) {
    switch (result) {
    case ZELKO_IMAGING_DONE:
        return;
    case ZELKO_IMAGING_FAIL:
        throw Fail(failure);
    case ZELKO_IMAGING_NO_MEMORY:
        throw std::bad_alloc();
    default:
        throw std::runtime_error(failure);
    }
}

}  // namespace

std::optional<std::string> modulePath() {
    const std::string folder = Directories::executableFolder();
    if (folder.empty()) return std::nullopt;
    return (std::filesystem::path(folder).parent_path() / ZELKO_MODULE_DIR / "libzelko-imaging.so").string();
}

void hold() {
    if (const std::optional<std::string> path = modulePath()) hold(*path);
}

void hold(const std::string& path) {
    if (heldFile.load() >= 0) return;
    // Kept for the life of the process; not inherited by the programs it starts.
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file >= 0) heldFile.store(file);
}

void load() { Module::shared(); }

void preload() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::thread([] {
            try {
                load();
            } catch (const std::exception&) {
                // The reading that needs the module says what went wrong.
            }
        }).detach();
    });
}

Gray gray(const std::string& source, int upscale) {
    const Module& module = Module::shared();
    Answer<std::vector<uint8_t>> answer;
    Gray result;
    check(module.gray(source.c_str(), upscale, &result.width, &result.height, answer.toBytes, answer.toFailure,
                      &answer),
          answer.failure);
    result.pixels = std::move(answer.bytes);
    return result;
}

Size size(const std::string& source) {
    const Module& module = Module::shared();
    Answer<std::string> answer;
    Size result;
    check(module.size(source.c_str(), &result.width, &result.height, answer.toFailure, &answer), answer.failure);
    return result;
}

std::vector<uint8_t> png(std::span<const uint8_t> pixels, int width, int height) {
    const Module& module = Module::shared();
    Answer<std::vector<uint8_t>> answer;
    check(module.png(pixels.data(), pixels.size(), width, height, answer.toBytes, answer.toFailure, &answer),
          answer.failure);
    return std::move(answer.bytes);
}

std::string jpeg(const std::string& source, double maxSide, double quality) {
    const Module& module = Module::shared();
    Answer<std::string> answer;
    check(module.jpeg(source.c_str(), maxSide, quality, answer.toBytes, answer.toFailure, &answer), answer.failure);
    return std::move(answer.bytes);
}

}  // namespace zelko::Imaging
