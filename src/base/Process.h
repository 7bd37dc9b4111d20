#pragma once
// Starting a program from an argument list, never through a shell, with each
// of its standard streams chosen; reading what it prints and waiting for it.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "base/Descriptor.h"

namespace zelko {

// Where one of a child's standard streams goes.
struct Stream {
    enum class Kind { inherited, discarded, descriptor, file, captured };
    Kind kind = Kind::inherited;
    int descriptor = -1;
    std::string path{};
    mode_t mode = 0;

    // The parent's own stream, as it is.
    static Stream inherited() { return {}; }
    // /dev/null.
    static Stream discarded() { return {Kind::discarded}; }
    // One of ours, duplicated onto the stream (a socket, a pipe's end).
    static Stream to(int descriptor) { return {Kind::descriptor, descriptor}; }
    // A file: read from for input; created or emptied with this mode for output.
    static Stream file(std::string path, mode_t mode = 0600) { return {Kind::file, -1, std::move(path), mode}; }
    // A pipe the parent reads through Child::finish or Child::output (output
    // and error only).
    static Stream captured() { return {Kind::captured}; }
};

struct Command {
    // A path; a bare name is looked up in PATH only with searchPath.
    std::string program{};
    // What follows the program's own name, each passed as one argument.
    std::vector<std::string> arguments{};
    // "NAME=value" entries; without them the child gets ours.
    std::optional<std::vector<std::string>> environment{};
    bool searchPath = false;
    Stream input{};
    Stream output{};
    Stream error{};
};

// A started program. Waiting for it is the owner's: one never waited for
// stays a zombie until this process ends.
class Child {
public:
    Child(pid_t id, int output, std::string program) : id_(id), output_(output), program_(std::move(program)) {}
    Child(Child&& other) noexcept;
    Child& operator=(Child&&) = delete;

    pid_t id() const { return id_; }
    // The reading end of a captured output, -1 when it is not captured.
    int output() const { return output_.get(); }
    struct Finished {
        int status;
        std::string output;
    };
    // Reads the captured output (if any) to its end before waiting, so that a
    // long output cannot leave the child blocked on a full pipe, then waits.
    // A failed read throws std::system_error naming the program, but only
    // once the child is waited for.
    Finished finish();
    // Waits for the end, again after an interruption; the raw wait status.
    // Never throws, so that owners may wait in their destructors: a child
    // that cannot be waited for (reaped elsewhere) counts as status 0.
    int wait();
    // The raw wait status once it has ended, without waiting.
    std::optional<int> poll();

private:
    pid_t id_;
    Descriptor output_;
    std::string program_;
    std::optional<int> status_;
};

// Starts the command; throws std::system_error with the reason (a missing
// program, one that may not be run, no pipe) when it cannot start.
Child start(const Command& command);

}  // namespace zelko
