// The warm reader: one zelko-read process, started ahead of the snap, shared
// by the readings in turn, released after a quiet while.
#include "reader/WarmReader.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/Clock.h"
#include "base/Descriptor.h"
#include "base/Directories.h"
#include "base/Fail.h"
#include "base/Log.h"
#include "base/Names.h"
#include "base/Process.h"

extern char** environ;

namespace zelko::Reader {

namespace {

using Steady = std::chrono::steady_clock;

// Why a process ended, in words for the log.
std::string describeEnd(int status) {
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    return "ended";
}

}  // namespace

std::vector<std::string> environmentWithoutKey() {
    const std::string key = std::string(Names::Environment::openAIKey) + "=";
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text = *entry;
        if (!text.starts_with(key)) entries.emplace_back(text);
    }
    return entries;
}

struct WarmReader::Process {
    Process(Child started, int socket, std::vector<std::string> variables)
        : child(std::move(started)), pid(child.id()), channel(socket), environment(std::move(variables)) {}
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    Child child;
    const pid_t pid;
    Descriptor channel;
    const std::vector<std::string> environment;

    bool ended() { return child.poll().has_value(); }

    // Ends it and waits for it; its exit status. The end of its socket is
    // the end of its input, on which it leaves by itself; one that is still
    // busy a moment later (a hang, or a reading we gave up on) is killed.
    int end() {
        channel.close();
        for (int tries = 0; tries < 50 && !ended(); ++tries) ::usleep(10'000);
        if (!ended()) ::kill(pid, SIGKILL);
        return child.wait();
    }

    ~Process() { end(); }
};

WarmReader::WarmReader(Settings settings) : settings_(std::move(settings)), lastUse_(Steady::now()) {
    keeper_ = std::thread([this] { keep(); });
}

WarmReader::~WarmReader() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    keeper_.join();
    process_.reset();
}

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

bool WarmReader::current(const std::vector<std::string>& environment) {
    return process_ && !process_->ended() && process_->environment == environment;
}

void WarmReader::warm() {
    std::vector<std::string> environment = environmentWithoutKey();
    {
        const std::lock_guard lock(mutex_);
        lastUse_ = Steady::now();
        if (!current(environment)) wanted_ = std::move(environment);
    }
    changed_.notify_all();
}

std::optional<pid_t> WarmReader::process() const {
    const std::lock_guard lock(mutex_);
    if (!process_) return std::nullopt;
    return process_->pid;
}

size_t WarmReader::starts() const {
    const std::lock_guard lock(mutex_);
    return starts_;
}

std::unique_ptr<WarmReader::Process> WarmReader::takeProcess() { return std::exchange(process_, nullptr); }

// The keeper thread: starts the process when asked, and lets it go once it
// has been idle for the idle time.
void WarmReader::keep() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (wanted_ && !busy_) {
            std::vector<std::string> environment = *std::exchange(wanted_, std::nullopt);
            if (!current(environment)) {
                std::unique_ptr<Process> old = takeProcess();
                lock.unlock();
                old.reset();
                lock.lock();
                try {
                    start(std::move(environment));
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
void WarmReader::start(std::vector<std::string> environment) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        throw std::system_error(errno, std::system_category(), "socketpair");
    }
    Descriptor ours(ends[0]);
    Descriptor theirs(ends[1]);
    // The socket is the process's standard input (requests) and output
    // (answers); its error output is ours, as it was when the readers ran in
    // the agent.
    Child child = zelko::start({.program = settings_.program,
                                .arguments = settings_.arguments,
                                .environment = environment,
                                .input = Stream::to(theirs.get()),
                                .output = Stream::to(theirs.get())});
    theirs.close();
    process_ = std::make_unique<Process>(std::move(child), ours.release(), std::move(environment));
    ++starts_;
}

ReaderProtocol::Answer WarmReader::read(const ReaderProtocol::Request& request) {
    std::vector<std::string> environment = environmentWithoutKey();
    const std::lock_guard turn(turns_);
    std::unique_lock lock(mutex_);
    lastUse_ = Steady::now();
    // A process that ended while it was idle is no failure of this request;
    // one started with another environment is replaced.
    if (process_ && !current(environment)) {
        std::unique_ptr<Process> old = takeProcess();
        lock.unlock();
        old.reset();
        lock.lock();
    }
    if (!process_) {
        startError_ = nullptr;
        wanted_ = std::move(environment);
        changed_.notify_all();
        changed_.wait(lock, [&] { return stopping_ || (!wanted_ && (process_ || startError_)); });
        if (startError_) {
            const std::string failure = localizedDescription(std::exchange(startError_, nullptr));
            log("reader process could not start: " + failure);
            return {std::nullopt, failure};
        }
        if (!process_) return {std::nullopt, ReaderProtocol::failedReading};
    }
    busy_ = true;
    Process& process = *process_;
    lock.unlock();

    const auto started = Steady::now();
    std::string answer;
    std::string failure;
    const bool answered = exchange(process, ReaderProtocol::line(request), answer, failure);
    std::optional<ReaderProtocol::Answer> decoded;
    if (answered) {
        decoded = ReaderProtocol::answer(answer);
        if (!decoded) failure = "answered in a form we do not read";
    }

    lock.lock();
    busy_ = false;
    lastUse_ = Steady::now();
    std::unique_ptr<Process> failed;
    if (!decoded) failed = takeProcess();
    lock.unlock();
    changed_.notify_all();

    if (failed) {
        const int status = failed->end();
        if (failure.empty()) failure = describeEnd(status);
        log("reader process failed: " + failure + " after " + Clock::seconds(Steady::now() - started));
        return {std::nullopt, ReaderProtocol::failedReading};
    }
    return *decoded;
}

// Sends one request and reads its answer line within the time limit. False
// when the process has to go; `failure` then says why if it is known.
bool WarmReader::exchange(Process& process, const std::string& request, std::string& answer, std::string& failure) {
    const auto deadline = Steady::now() + settings_.timeLimit;
    const int channel = process.channel.get();
    size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t count = ::send(channel, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return false;
        sent += static_cast<size_t>(count);
    }

    char buffer[65536];
    for (;;) {
        if (const size_t end = answer.find('\n'); end != std::string::npos) {
            if (end + 1 != answer.size()) {
                failure = "answered more than it was asked";
                return false;
            }
            return true;
        }
        if (answer.size() > ReaderProtocol::longestLine) {
            failure = "answered in a form we do not read";
            return false;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now());
        if (left.count() <= 0) {
            failure = "no answer within " + Clock::seconds(settings_.timeLimit);
            return false;
        }
        pollfd waiting{channel, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(std::min<int64_t>(left.count(), 1'000'000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            failure = std::system_error(errno, std::system_category(), "poll").what();
            return false;
        }
        if (ready == 0) continue;
        const ssize_t count = ::recv(channel, buffer, sizeof buffer, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;  // the process ended: its status says why
        answer.append(buffer, static_cast<size_t>(count));
    }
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
