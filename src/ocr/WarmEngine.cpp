// The warm OCR engine: one zelko-ocr process, started ahead of the snap,
// shared by the readings in turn, released after a quiet while.
#include "ocr/WarmEngine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "base/Directories.h"
#include "base/Descriptor.h"
#include "base/Process.h"
#include "ocr/EngineEnvironment.h"
#include "engine/EngineProtocol.h"
#include "base/Log.h"
#include "ocr/OCR.h"
#include "base/Clock.h"

namespace zelko::OCR {

namespace {

using Steady = std::chrono::steady_clock;
namespace Protocol = EngineProtocol;

// Why a process ended, in words for the log.
std::string describeEnd(int status) {
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status) && WEXITSTATUS(status) == Protocol::cannotLoad) return "could not load its language data";
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    return "ended";
}

}  // namespace

struct WarmEngine::Process {
    Process(Child started, int socket, std::string folder)
        : child(std::move(started)), pid(child.id()), channel(socket), tessdata(std::move(folder)) {}
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    Child child;
    const pid_t pid;
    Descriptor channel;
    const std::string tessdata;

    // Whether it has ended, without waiting for it.
    bool ended() { return child.poll().has_value(); }

    // Ends it and waits for it; its exit status. A process that closed its
    // end of the socket is on its way out and gets a moment to finish, so
    // that its own status can be told; anything else is killed at once: the
    // engine holds nothing worth a gentler ending.
    int end(bool closedItsEnd = false) {
        channel.close();
        if (closedItsEnd) {
            for (int tries = 0; tries < 50 && !ended(); ++tries) ::usleep(10'000);
        }
        if (!ended()) ::kill(pid, SIGKILL);
        return child.wait();
    }

    ~Process() { end(); }
};

WarmEngine::WarmEngine(Settings settings)
    : settings_(std::move(settings)), environment_(engineEnvironment()), lastUse_(Steady::now()) {
    keeper_ = std::thread([this] { keep(); });
}

WarmEngine::~WarmEngine() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    keeper_.join();
    process_.reset();
}

std::optional<std::string> WarmEngine::installedProgram() {
    const std::string folder = Directories::executableFolder();
    if (folder.empty()) return std::nullopt;
    const std::string program =
        (std::filesystem::path(folder).parent_path() / "libexec" / "zelko" / "zelko-ocr").string();
    return firstExecutable({program});
}

WarmEngine* WarmEngine::shared() {
    // Made once and never destroyed before the process ends: readings on other
    // threads may still be using it while static objects are destroyed. Its
    // engine dies with the process, which the kernel sees to.
    static WarmEngine* const engine = [] {
        const auto program = installedProgram();
        return program ? new WarmEngine(Settings{*program}) : nullptr;
    }();
    return engine;
}

void WarmEngine::warm(const std::string& tessdata) {
    {
        const std::lock_guard lock(mutex_);
        lastUse_ = Steady::now();
        if (!(process_ && process_->tessdata == tessdata && !process_->ended())) wanted_ = tessdata;
    }
    changed_.notify_all();
}

std::optional<pid_t> WarmEngine::process() const {
    const std::lock_guard lock(mutex_);
    if (!process_) return std::nullopt;
    return process_->pid;
}

size_t WarmEngine::starts() const {
    const std::lock_guard lock(mutex_);
    return starts_;
}

std::unique_ptr<WarmEngine::Process> WarmEngine::takeProcess() { return std::exchange(process_, nullptr); }

// The keeper thread: starts the engine when asked, and releases it once it
// has been idle for the idle time.
void WarmEngine::keep() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (wanted_ && !busy_) {
            const std::string tessdata = *std::exchange(wanted_, std::nullopt);
            if (!(process_ && process_->tessdata == tessdata && !process_->ended())) {
                std::unique_ptr<Process> old = takeProcess();
                lock.unlock();
                old.reset();
                lock.lock();
                try {
                    start(tessdata);
                } catch (...) {
                    startError_ = std::current_exception();
                }
            }
            changed_.notify_all();
            continue;
        }
        if (process_ && !busy_) {
            const auto releaseAt = lastUse_ + settings_.idleTime;
            if (Steady::now() >= releaseAt) {
                std::unique_ptr<Process> idle = takeProcess();
                lock.unlock();
                idle.reset();
                lock.lock();
                changed_.notify_all();
                continue;
            }
            changed_.wait_until(lock, releaseAt);
        } else {
            changed_.wait(lock);
        }
    }
}

// Runs on the keeper thread with the lock held.
void WarmEngine::start(const std::string& tessdata) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        throw std::system_error(errno, std::system_category(), "socketpair");
    }
    Descriptor ours(ends[0]);
    Descriptor theirs(ends[1]);

    // The socket is the engine's standard input (requests) and output
    // (answers); its error output is discarded, as the stock command's is.
    Child child = zelko::start({.program = settings_.program,
                                .arguments = {tessdata, settings_.languages},
                                .environment = environment_,
                                .input = Stream::to(theirs.get()),
                                .output = Stream::to(theirs.get()),
                                .error = Stream::discarded()});

    theirs.close();
    process_ = std::make_unique<Process>(std::move(child), ours.release(), tessdata);
    ++starts_;
}

std::string WarmEngine::recognise(const std::string& image, const std::string& tessdata, int pageMode) {
    return ask(image, tessdata, Protocol::requestWord(pageMode, false));
}

std::string WarmEngine::recogniseWords(const std::string& image, const std::string& tessdata, int pageMode) {
    return ask(image, tessdata, Protocol::requestWord(pageMode, true));
}

std::string WarmEngine::ask(const std::string& image, const std::string& tessdata, const std::string& word) {
    const std::lock_guard turn(turns_);
    std::unique_lock lock(mutex_);
    lastUse_ = Steady::now();
    // An engine that ended while it was idle is no failure of this request.
    if (process_ && (process_->tessdata != tessdata || process_->ended())) {
        std::unique_ptr<Process> old = takeProcess();
        lock.unlock();
        old.reset();
        lock.lock();
    }
    if (!process_) {
        startError_ = nullptr;
        wanted_ = tessdata;
        changed_.notify_all();
        changed_.wait(lock, [&] { return stopping_ || (!wanted_ && (process_ || startError_)); });
        if (startError_) std::rethrow_exception(std::exchange(startError_, nullptr));
        if (!process_) throw std::system_error(std::make_error_code(std::errc::operation_canceled), "ocr engine");
    }
    busy_ = true;
    Process& process = *process_;
    lock.unlock();

    const auto started = Steady::now();
    std::string answer;
    std::string failure;
    bool closed = false;
    const bool answered =
        exchange(process, Protocol::message(word, image), answer, failure, closed);

    lock.lock();
    busy_ = false;
    lastUse_ = Steady::now();
    std::unique_ptr<Process> failed;
    if (!answered) {
        // Replaced at once, so that the next request (often the second page
        // mode of this same snap) finds a new engine loading.
        failed = takeProcess();
        wanted_ = tessdata;
    }
    lock.unlock();
    changed_.notify_all();

    if (failed) {
        const int status = failed->end(closed);
        if (failure.empty()) failure = describeEnd(status);
        log("ocr engine failed: " + failure + " after " + Clock::seconds(Steady::now() - started));
        return "";
    }
    if (!failure.empty()) log("ocr engine failed: " + failure);
    return answer;
}

// Sends one request and reads its answer within the time limit. False when
// the process has to go; `failure` then says why if it is known. An image the
// engine could not read is a failure of the request only.
bool WarmEngine::exchange(Process& process, const std::string& request, std::string& answer, std::string& failure,
                          bool& closed) {
    const auto deadline = Steady::now() + settings_.timeLimit;
    const int channel = process.channel.get();
    size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t count = ::send(channel, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            closed = errno == EPIPE || errno == ECONNRESET;
            return false;
        }
        sent += static_cast<size_t>(count);
    }

    Protocol::Reader reader;
    char buffer[65536];
    for (;;) {
        if (reader.malformed()) {
            failure = "answered in a form we do not read";
            return false;
        }
        if (reader.complete()) break;

        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now());
        if (left.count() <= 0) {
            failure = "no answer within " + Clock::seconds(settings_.timeLimit);
            return false;
        }
        pollfd waiting{channel, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(std::min<int64_t>(left.count(), 1'000'000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) throw std::system_error(errno, std::system_category(), "poll");
        if (ready == 0) continue;
        const ssize_t count = ::recv(channel, buffer, sizeof buffer, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {  // the engine ended: its status says why
            closed = true;
            return false;
        }
        reader.feed(std::string_view(buffer, static_cast<size_t>(count)));
    }

    if (reader.header().word == Protocol::textAnswer) {
        answer = reader.body();
        return true;
    }
    if (reader.header().word == Protocol::unreadableAnswer) {
        failure = "could not read the image";
        answer.clear();
        return true;
    }
    failure = "answered in a form we do not read";
    return false;
}

}  // namespace zelko::OCR
