/*
 * Starts programs through posix_spawn and collects their output and wait status. start() turns the
 * three chosen streams into file actions that run in the child, then hands the process id and the
 * pipe's reading end to a Child. finish() drains that pipe and then calls wait(). wait() and
 * poll() share one remembered status, so they can be called in either order and repeatedly.
 */
#include "base/Process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

extern char** environ;

namespace zelko {

namespace {

// posix_spawn's file actions, destroyed however the start ends.
class Actions {
public:
    Actions() { posix_spawn_file_actions_init(&actions_); }
    ~Actions() { posix_spawn_file_actions_destroy(&actions_); }
    Actions(const Actions&) = delete;
    Actions& operator=(const Actions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

    void set(int target, const Stream& stream, int capturedEnd) {
        const bool reading = target == STDIN_FILENO;
        switch (stream.kind) {
            case Stream::Kind::inherited:
                break;
            case Stream::Kind::discarded:
                posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", reading ? O_RDONLY : O_WRONLY, 0);
                break;
            case Stream::Kind::descriptor:
                posix_spawn_file_actions_adddup2(&actions_, stream.descriptor, target);
                break;
            case Stream::Kind::file:
                // The mode counts only when this open creates the file, and the umask narrows it;
                // an existing file keeps its own.
                posix_spawn_file_actions_addopen(&actions_, target, stream.path.c_str(),
                                                 reading ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, stream.mode);
                break;
            case Stream::Kind::captured:
                posix_spawn_file_actions_adddup2(&actions_, capturedEnd, target);
                break;
        }
    }

private:
    posix_spawn_file_actions_t actions_;
};

// The strings as the null-terminated array of pointers exec takes; valid as
// long as the strings are.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> result;
    // One entry more than the strings, for the closing null: two strings give three pointers.
    result.reserve(strings.size() + 1);
    for (auto& text : strings) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

Child start(const Command& command) {
    if (command.input.kind == Stream::Kind::captured) {
        throw std::system_error(std::make_error_code(std::errc::invalid_argument), "only output can be captured");
    }
    // Both ends close on exec: the child gets its copy through dup2, and no
    // other child started meanwhile keeps the pipe open.
    int ends[2] = {-1, -1};
    const bool capturing =
        command.output.kind == Stream::Kind::captured || command.error.kind == Stream::Kind::captured;
    // One pipe serves both streams: with output and error both captured, their bytes arrive mixed
    // in the order they were written.
    if (capturing && ::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::system_category(), "pipe");
    Descriptor reading(ends[0]);
    Descriptor writing(ends[1]);

    Actions actions;
    // The child carries these out in this order, so an error stream given as Stream::to(1) goes
    // wherever output has just been sent.
    actions.set(STDIN_FILENO, command.input, writing.get());
    actions.set(STDOUT_FILENO, command.output, writing.get());
    actions.set(STDERR_FILENO, command.error, writing.get());

    // By convention the first entry of argv is the program itself, so the arguments start at index
    // 1.
    std::vector<std::string> words = {command.program};
    words.insert(words.end(), command.arguments.begin(), command.arguments.end());
    std::vector<char*> argv = pointersTo(words);
    std::vector<std::string> variables;
    // An environment that is set but empty gives the child no variables at all; only an unset one
    // passes ours on.
    if (command.environment) variables = *command.environment;
    std::vector<char*> envp = pointersTo(variables);
    char** const childEnvironment = command.environment ? envp.data() : environ;

    pid_t id = 0;
    const auto spawn = command.searchPath ? ::posix_spawnp : ::posix_spawn;
    const int error = spawn(&id, command.program.c_str(), actions.get(), nullptr, argv.data(), childEnvironment);
    // posix_spawn returns its error number instead of setting errno.
    if (error != 0) throw std::system_error(error, std::system_category(), command.program);
    // The Child takes over the reading end, while the writing end stays behind and closes with
    // this scope. If the parent kept it open, finish() would never see the end of the output.
    return Child(id, reading.release(), command.program);
}

// The source is left with id -1, which waitpid takes to mean any child, so a Child that has been
// moved from must not be waited for.
Child::Child(Child&& other) noexcept
    : id_(std::exchange(other.id_, -1)), output_(other.output_.release()), program_(std::move(other.program_)), status_(other.status_) {}

Child::Finished Child::finish() {
    std::string output;
    int readError = 0;
    if (output_.get() >= 0) {
        char buffer[65536];
        for (;;) {
            const ssize_t count = ::read(output_.get(), buffer, sizeof buffer);
            if (count > 0) {
                output.append(buffer, static_cast<size_t>(count));
            } else if (count == 0) {
                break;
            } else if (errno != EINTR) {
                // Kept aside because wait() may change errno, and thrown only after the child is
                // reaped.
                readError = errno;
                break;
            }
        }
        output_.close();
    }
    const int status = wait();
    if (readError != 0) throw std::system_error(readError, std::system_category(), program_);
    return {status, std::move(output)};
}

int Child::wait() {
    // Once reaped, the id may be given to another process, so waitpid is not called for it again.
    if (status_) return *status_;
    int status = 0;
    while (::waitpid(id_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = status;
    return status;
}

std::optional<int> Child::poll() {
    if (status_) return status_;
    int status = 0;
    pid_t result = 0;
    do {
        result = ::waitpid(id_, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    // A result of 0 means the child is still running, and the status stays empty. It also stays
    // empty when waitpid fails, whereas wait() then records 0.
    if (result == id_) status_ = status;
    return status_;
}

}  // namespace zelko
