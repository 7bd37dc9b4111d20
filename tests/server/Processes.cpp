/*
 * Runs programs as child processes for the tests and finds out when they are ready. startChild
 * builds the environment and starts the program; ChildProcess keeps the exit status once it has
 * been collected, and later calls answer from it without touching the process again. ServerProcess
 * and RedisProcess build on that: one learns its port from the server's standard error, the other
 * pings a socket until it is answered. A program that cannot be started throws, while one that
 * starts but never becomes ready adds a failure to the running test, which then goes on.
 */
#include "Processes.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>
#include <hiredis/hiredis.h>

#include "support/Support.h"

extern char** environ;

namespace zelko::test {

using namespace std::chrono_literals;

std::string serverProgram() { return ZELKO_SERVER_BINARY; }

namespace {

// The exit status, or 128 plus the signal that ended it, as a shell tells it.
int exitCode(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

Child startChild(const std::string& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::optional<std::string>>& environment,
                 const std::filesystem::path& out, const std::filesystem::path& err) {
    // Keyed by name, so an override replaces the inherited entry and no variable is passed twice.
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text(*entry);
        const size_t equals = text.find('=');
        // Splits at the first equals sign, so A=b=c gives A the value b=c; an entry without one is
        // dropped.
        if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [variable, value] : environment) {
        if (value)
            variables[variable] = *value;
        else
            variables.erase(variable);
    }
    std::vector<std::string> pairs;
    for (const auto& [variable, value] : variables) pairs.push_back(variable + "=" + value);
    try {
        return start({.program = program,
                      .arguments = arguments,
                      .environment = pairs,
                      .input = Stream::discarded(),
                      .output = Stream::file(out.string(), 0600),
                      .error = Stream::file(err.string(), 0600)});
    } catch (const std::system_error& error) {
        // Keeps the error number and adds the program's name to the message.
        throw std::system_error(error.code().value(), std::generic_category(), "cannot start " + program);
    }
}

}  // namespace

// The paths must be declared before child_, because members are initialised in that order and
// startChild reads both.
ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::optional<std::string>>& environment,
                           const std::filesystem::path& folder, const std::string& name)
    : out_(folder / (name + ".out")),
      err_(folder / (name + ".err")),
      child_(startChild(program, arguments, environment, out_, err_)) {}

ChildProcess::~ChildProcess() {
    // Once a status is kept the child has been waited for, and its process id may belong to
    // another process.
    if (!status_) stop(SIGKILL);
}

std::string ChildProcess::output() const { return readFile(out_); }
std::string ChildProcess::errors() const { return readFile(err_); }

// Polls before looking at the clock, so a wait of 0 still notices a child that has already exited.
std::optional<int> ChildProcess::waitForExit(double seconds) {
    if (status_) return status_;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (const std::optional<int> raw = child_.poll()) {
            status_ = exitCode(*raw);
            return status_;
        }
        if (std::chrono::steady_clock::now() > end) return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

// The wait has no time limit, so the signal has to be one that ends the child. SIGKILL gives 137,
// which is 128 + 9.
int ChildProcess::stop(int signal) {
    if (status_) return *status_;
    ::kill(child_.id(), signal);
    status_ = exitCode(child_.wait());
    return *status_;
}

ServerProcess::ServerProcess(const std::vector<std::string>& arguments,
                             const std::map<std::string, std::optional<std::string>>& environment,
                             const std::filesystem::path& folder, const std::string& name)
    : process_(serverProgram(),
               [&] {
                   // Port 0 lets the system pick a free port, so servers of parallel tests do not
                   // collide.
                   std::vector<std::string> all{"--listen", "127.0.0.1:0"};
                   all.insert(all.end(), arguments.begin(), arguments.end());
                   return all;
               }(),
               environment, folder, name) {
    const std::regex listening("listening on 127\\.0\\.0\\.1:([0-9]+)");
    // Generous: a sanitizer build starts slowly on a busy machine.
    for (int tries = 0; tries < 3000; ++tries) {
        std::smatch match;
        const std::string text = process_.errors();
        if (std::regex_search(text, match, listening)) {
            port_ = static_cast<std::uint16_t>(std::stoi(match[1]));
            return;
        }
        // A server that has exited will not print the line any more, so the remaining tries, about
        // 30 seconds in all, are skipped.
        if (process_.waitForExit(0)) break;
        std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "zelko-server did not start: " << process_.errors();
}

ServerProcess::~ServerProcess() {
    // The constructor has already reported this failure; process_ kills whatever still runs.
    if (port_ == 0) return;
    const auto exited = process_.waitForExit(0);
    const int status = exited ? *exited : process_.stop(SIGTERM);
    // Read after the exit, so that reports a sanitizer writes at shutdown are included.
    const std::string errors = process_.errors();
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
    // A server that had already ended, perhaps stopped by the test, is not judged by its status.
    if (!exited) {
        EXPECT_EQ(status, 0) << "zelko-server did not stop cleanly: " << errors;
    }
}

std::string ServerProcess::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

RedisProcess::RedisProcess(const std::filesystem::path& folder) : socket_(folder / "redis.sock") {
    process_.emplace("/usr/bin/redis-server",
                     std::vector<std::string>{"--port", "0", "--unixsocket", socket_.string(), "--unixsocketperm", "700",
                                              "--save", "", "--appendonly", "no", "--dir", folder.string()},
                     std::map<std::string, std::optional<std::string>>{}, folder, "redis");
    // Pings for at least 10 seconds before giving up.
    for (int tries = 0; tries < 1000 && !answers(); ++tries) std::this_thread::sleep_for(10ms);
    if (!answers()) ADD_FAILURE() << "redis-server did not start: " << process_->output();
}

bool RedisProcess::answers() const {
    redisContext* context = redisConnectUnix(socket_.c_str());
    if (!context) return false;
    bool ok = false;
    // A failed connection still yields a context, which has to be freed as well.
    if (!context->err) {
        auto* reply = static_cast<redisReply*>(redisCommand(context, "PING"));
        ok = reply && reply->type == REDIS_REPLY_STATUS;
        if (reply) freeReplyObject(reply);
    }
    redisFree(context);
    return ok;
}

void RedisProcess::stop() {
    if (process_) process_->stop(SIGKILL);
}

}  // namespace zelko::test
