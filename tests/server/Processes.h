#pragma once
// The real zelko-server and the real redis-server, started by a test as
// child processes on loopback, their output kept in files of a scratch
// folder, and stopped by the test (by their own process ids) when it ends.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/Process.h"

namespace zelko::test {

class ChildProcess {
public:
    // Starts program with the arguments and this process's environment
    // changed by `environment` (a value of none removes the variable);
    // standard output and error go to files in `folder` named after `name`.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::optional<std::string>>& environment,
                 const std::filesystem::path& folder, const std::string& name);
    // Kills it (SIGKILL) if still running, and waits for it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return child_.id(); }
    std::string output() const;
    std::string errors() const;
    // Sends the signal and waits for the exit; the exit status, or 128 plus
    // the signal that ended it.
    int stop(int signal);
    // Waits for an exit that is on its way; none if it still runs after `seconds`.
    std::optional<int> waitForExit(double seconds);

private:
    std::filesystem::path out_;
    std::filesystem::path err_;
    Child child_;
    std::optional<int> status_;
};

class ServerProcess {
public:
    // Starts build/bin/zelko-server on 127.0.0.1 at a free port with the
    // arguments and environment; waits until it says where it listens. A
    // server that exits first fails the calling test (port() is then 0).
    ServerProcess(const std::vector<std::string>& arguments,
                  const std::map<std::string, std::optional<std::string>>& environment,
                  const std::filesystem::path& folder, const std::string& name = "server");
    // Stops it with SIGTERM, if it still runs, and fails the calling test
    // when it did not exit cleanly or a sanitizer reported in it.
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    std::uint16_t port() const { return port_; }
    std::string url(const std::string& path = "/api/zelko") const;
    ChildProcess& process() { return process_; }

private:
    ChildProcess process_;
    std::uint16_t port_ = 0;
};

class RedisProcess {
public:
    // redis-server on a Unix socket in `folder`, with nothing saved to disk.
    explicit RedisProcess(const std::filesystem::path& folder);
    std::string url() const { return "unix://" + socket_.string(); }
    // Whether it answers PING.
    bool answers() const;
    void stop();

private:
    std::filesystem::path socket_;
    std::optional<ChildProcess> process_;
};

// The path of the server program built beside the tests.
std::string serverProgram();

}  // namespace zelko::test
