// The warm reader: one zelko-read process, started ahead of the snap, shared
// by the readings one after another, released after a quiet while; a reading
// that finds it busy gets a process of its own.
#include "reader/WarmReader.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/Clock.h"
#include "base/Descriptor.h"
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

struct WarmReader::Launch {
    std::vector<std::string> environment;
    std::unique_ptr<Process> process{};
    std::exception_ptr error{};
    bool done = false;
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
        // First the requests that wait for a process of their own.
        if (!launches_.empty()) {
            Launch& launch = *launches_.front();
            launches_.erase(launches_.begin());
            try {
                launch.process = spawn(std::move(launch.environment));
            } catch (...) {
                launch.error = std::current_exception();
            }
            launch.done = true;
            changed_.notify_all();
            continue;
        }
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
void WarmReader::start(std::vector<std::string> environment) { process_ = spawn(std::move(environment)); }

// Runs on the keeper thread with the lock held.
std::unique_ptr<WarmReader::Process> WarmReader::spawn(std::vector<std::string> environment) {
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
    ++starts_;
    return std::make_unique<Process>(std::move(child), ours.release(), std::move(environment));
}

ReaderProtocol::Answer WarmReader::read(const ReaderProtocol::Request& request) {
    std::vector<std::string> environment = environmentWithoutKey();
    // The holder of the turn has the warm process; a request that finds the
    // turn taken does not wait for a reading that may be long and unseen.
    const std::unique_lock turn(turns_, std::try_to_lock);
    if (!turn.owns_lock()) return readAlone(request, std::move(environment));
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
    std::string failure;
    std::optional<ReaderProtocol::Answer> decoded = ask(process, request, failure);

    lock.lock();
    busy_ = false;
    lastUse_ = Steady::now();
    std::unique_ptr<Process> gone;
    if (!decoded) gone = takeProcess();
    lock.unlock();
    changed_.notify_all();

    if (gone) return failed(*gone, std::move(failure), started);
    return std::move(*decoded);
}

// A request that found the warm process busy. It is not kept warm: the warm
// one is, and the snaps that come while both are busy get their own too.
ReaderProtocol::Answer WarmReader::readAlone(const ReaderProtocol::Request& request,
                                             std::vector<std::string> environment) {
    log("reader process busy: a process of its own reads this snap");
    Launch launch{std::move(environment)};
    std::unique_lock lock(mutex_);
    launches_.push_back(&launch);
    changed_.notify_all();
    changed_.wait(lock, [&] { return launch.done || stopping_; });
    if (!launch.done) {
        std::erase(launches_, &launch);
        return {std::nullopt, ReaderProtocol::failedReading};
    }
    lock.unlock();
    if (launch.error) {
        const std::string failure = localizedDescription(launch.error);
        log("reader process could not start: " + failure);
        return {std::nullopt, failure};
    }

    const auto started = Steady::now();
    std::string failure;
    std::optional<ReaderProtocol::Answer> decoded = ask(*launch.process, request, failure);
    if (!decoded) return failed(*launch.process, std::move(failure), started);
    // The end of its socket is the end of its input, on which it leaves.
    launch.process.reset();
    return std::move(*decoded);
}

std::optional<ReaderProtocol::Answer> WarmReader::ask(Process& process, const ReaderProtocol::Request& request,
                                                      std::string& failure) {
    std::string answer;
    if (!exchange(process, ReaderProtocol::line(request), answer, failure)) return std::nullopt;
    std::optional<ReaderProtocol::Answer> decoded = ReaderProtocol::answer(answer);
    if (!decoded) failure = "answered in a form we do not read";
    return decoded;
}

ReaderProtocol::Answer WarmReader::failed(Process& process, std::string failure, Steady::time_point started) {
    const int status = process.end();
    if (failure.empty()) failure = describeEnd(status);
    log("reader process failed: " + failure + " after " + Clock::seconds(Steady::now() - started));
    return {std::nullopt, ReaderProtocol::failedReading};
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

}  // namespace zelko::Reader
