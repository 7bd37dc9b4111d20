#pragma once
// The reader process (zelko-read) kept running between snaps: the readers,
// libcurl and its TLS stack, libvips and the warm OCR engine live there, not
// in the agent, which stays small while it waits for the next snap. A snap
// starts it with warm(), so its libraries load while the user drags; it is
// let go after a quiet while. A crash, a hang or a hostile snap ends only
// that process and costs only that reading; the next one starts a new one.
// A snap made while it is still busy with the last one is read by a process
// of its own, which ends once it has answered.
// No Qt here.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "reader/ReaderProtocol.h"

namespace zelko::Reader {

class WarmReader {
public:
    struct Settings {
        // The reader program (zelko-read) and what follows its name.
        std::string program;
        std::vector<std::string> arguments{};
        // How long the process stays after the last reading or warm().
        std::chrono::milliseconds idleTime{30'000};
        // How long one reading may take before the process is killed: longer
        // than the readers' own limits together (the vision model's race, the
        // server's silence, the OCR engine's two pages, the translation).
        std::chrono::milliseconds timeLimit{240'000};
    };

    explicit WarmReader(Settings settings);
    // Ends the process, if any, and waits for it.
    ~WarmReader();
    WarmReader(const WarmReader&) = delete;
    WarmReader& operator=(const WarmReader&) = delete;

    // Starts the process unless it runs already, and restarts the idle
    // clock. Returns at once: this object's own thread starts it. A process
    // started with another environment than ours now is replaced (the
    // environment names the servers, the folders and the log).
    void warm();

    // The answer to one request, starting the process if needed. A request
    // made while the process is busy with another does not wait for it: a
    // process started for it alone answers it and ends (the busy reading is
    // most often for a popup the new snap has closed, and a slow server may
    // hold it for long). Never throws: a process that cannot be started,
    // fails or answers in a form we do not read gives a message for the user
    // (ReaderProtocol::failedReading, or the system's words when the program
    // cannot be started); the failure is logged without the request, and a
    // failed process is ended.
    ReaderProtocol::Answer read(const ReaderProtocol::Request& request);

    // The running process, if there is one.
    std::optional<pid_t> process() const;
    // How many processes this object has started so far.
    size_t starts() const;

    // The reader beside this program (<bin>/../libexec/zelko/zelko-read), if
    // it is installed there.
    static std::optional<std::string> installedProgram();
    // The one reader of this process, made on first use with the installed
    // program and the default times, or nothing when it is not installed.
    static WarmReader* shared();

private:
    struct Process;
    // A process of its own asked of the keeper by a request that found the
    // warm one busy.
    struct Launch;

    void keep();
    void start(std::vector<std::string> environment);
    std::unique_ptr<Process> spawn(std::vector<std::string> environment);
    std::unique_ptr<Process> takeProcess();
    ReaderProtocol::Answer readAlone(const ReaderProtocol::Request& request, std::vector<std::string> environment);
    // The decoded answer; nothing when the process has to go, and `failure`
    // then says why if it is known.
    std::optional<ReaderProtocol::Answer> ask(Process& process, const ReaderProtocol::Request& request,
                                              std::string& failure);
    bool exchange(Process& process, const std::string& request, std::string& answer, std::string& failure);
    // Ends a process that failed, logs why, and gives the user's words.
    ReaderProtocol::Answer failed(Process& process, std::string failure, std::chrono::steady_clock::time_point started);

    // Whether the running process, if any, was started with this environment.
    bool current(const std::vector<std::string>& environment);

    const Settings settings_;
    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable changed_;
    std::unique_ptr<Process> process_;
    // The environment the keeper is asked to start a process with: ours
    // without the user's key, read on the thread that asks (the keeper thread
    // must not walk an environment that setenv may be moving).
    std::optional<std::vector<std::string>> wanted_;
    std::exception_ptr startError_;
    std::vector<Launch*> launches_;  // waiting for the keeper, oldest first
    bool busy_ = false;  // a request is talking to process_
    bool stopping_ = false;
    size_t starts_ = 0;
    std::chrono::steady_clock::time_point lastUse_;
    std::mutex turns_;  // held by the one request that uses process_
    // Starts and releases the process. The kernel ends a child whose parent
    // thread ends (it asks to be), so one long-lived thread starts them all.
    std::thread keeper_;
};

// The program's environment without the variable that may hold the user's
// key: the key reaches the process through its socket alone.
std::vector<std::string> environmentWithoutKey();

// Opens the reader program and the image module now and keeps them open, so
// that the reader processes this agent starts later run these very files,
// even when a package upgrade or removal has replaced or deleted them since:
// a running agent keeps reading with the reader it was installed with until
// it quits. Call it once at the agent's start, before the first snap.
void hold();
// The argument that hands the reader process the held image module.
inline constexpr const char* imageModuleOption = "--image-module";

// Through the shared reader: starts it ahead of a snap; nothing when it is
// not installed (the reading then says so).
void warm();
// Through the shared reader: the answer to the request, or a message that
// the reader is not installed.
ReaderProtocol::Answer read(const ReaderProtocol::Request& request);
// The same as a Reading; the message is thrown as Fail.
Reading readOrThrow(const ReaderProtocol::Request& request);

}  // namespace zelko::Reader
