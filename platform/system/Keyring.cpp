#include "system/Keyring.h"

#include <sys/socket.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/Descriptor.h"
#include "base/Directories.h"
#include "base/Log.h"
#include "base/Names.h"
#include "base/Process.h"

namespace zelko::platform {

namespace {

namespace Protocol = KeyringProtocol;

// The helper's raw wait status and what it printed.
struct Answer {
    int status = 0;
    std::string output{};
};

// Sends every byte without raising SIGPIPE when the helper has already gone:
// its own answer then tells what happened.
void sendAll(int descriptor, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::send(descriptor, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;
        done += static_cast<size_t>(count);
    }
}

// Runs one operation and waits for its end. The secret, when there is one,
// goes to the helper's standard input; a socket rather than a pipe, so that
// a helper gone early costs this process no SIGPIPE. Throws
// std::system_error when the helper cannot be started or its answer read.
Answer run(const std::string& program, std::string_view operation, const std::string& service,
           const std::string& account, const std::string* secret = nullptr) {
    Command command{program, {std::string(operation), service, account}};
    command.input = Stream::discarded();
    command.output = Stream::captured();
    int ends[2] = {-1, -1};
    if (secret && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::system_error(errno, std::system_category(), "socketpair");
    Descriptor ours(ends[0]);
    Descriptor theirs(ends[1]);
    if (secret) command.input = Stream::to(theirs.get());
    Child child = start(command);
    theirs.close();
    if (secret) {
        sendAll(ours.get(), *secret);
        ours.close();
    }
    auto [status, output] = child.finish();
    return {status, std::move(output)};
}

bool exitedWith(const Answer& answer, int status) {
    return WIFEXITED(answer.status) && WEXITSTATUS(answer.status) == status;
}

// Why the helper gave no answer of its own; never its output, which may be
// a secret.
std::string withoutAnswer(const Answer& answer) {
    if (WIFSIGNALED(answer.status))
        return "The keyring helper ended on signal " + std::to_string(WTERMSIG(answer.status)) +
               " before it answered.";
    return "The keyring helper failed with exit status " + std::to_string(WEXITSTATUS(answer.status)) + ".";
}

std::string couldNotRun(const std::system_error& error) {
    return std::string("The keyring helper could not be run: ") + error.what();
}

// A lookup's failure reads as none, as a failed keyring call does, but is
// told in the log so that a broken installation can be found.
void logFailure(const std::string& reason) { log(Names::LogLine::keyringHelper + reason); }

// A store or a removal: done, or Keyring::Error with the keyring's words
// (the helper prints them with a line feed after) or the helper's failure.
void change(const std::string& program, std::string_view operation, const std::string& service,
            const std::string& account, const std::string* secret = nullptr) {
    Answer answer;
    try {
        answer = run(program, operation, service, account, secret);
    } catch (const std::system_error& error) {
        throw Keyring::Error(couldNotRun(error));
    }
    if (exitedWith(answer, 0)) return;
    std::string words = std::move(answer.output);
    if (!words.empty() && words.back() == '\n') words.pop_back();
    if (exitedWith(answer, Protocol::refused) && !words.empty()) throw Keyring::Error(words);
    throw Keyring::Error(withoutAnswer(answer));
}

}  // namespace

Keyring::Keyring(std::string program) : program_(std::move(program)) {}

std::string Keyring::installedProgram() {
    const std::string folder = Directories::executableFolder();
    if (folder.empty()) return {};
    return (std::filesystem::path(folder).parent_path() / "libexec" / "zelko" / "zelko-keyring").string();
}

Keyring::Found Keyring::find(const std::string& service, const std::string& account) {
    Answer answer;
    try {
        answer = run(program_, Protocol::find, service, account);
    } catch (const std::system_error& error) {
        logFailure(couldNotRun(error));
        return Found::absent;
    }
    if (exitedWith(answer, 0))
        if (const auto found = Protocol::found(answer.output)) return *found;
    logFailure(exitedWith(answer, 0) ? "The keyring helper's answer was not understood." : withoutAnswer(answer));
    return Found::absent;
}

bool Keyring::exists(const std::string& service, const std::string& account) {
    return find(service, account) != Found::absent;
}

std::optional<std::string> Keyring::read(const std::string& service, const std::string& account) {
    if (unlockRefused_ && find(service, account) == Found::locked) return std::nullopt;
    std::optional<std::string> secret;
    try {
        Answer answer = run(program_, Protocol::read, service, account);
        if (exitedWith(answer, 0)) secret = std::move(answer.output);
        else if (!exitedWith(answer, Protocol::none)) logFailure(withoutAnswer(answer));
    } catch (const std::system_error& error) {
        logFailure(couldNotRun(error));
    }
    // Still locked after the lookup: its prompt was dismissed, or could not
    // be shown.
    unlockRefused_ = !secret && find(service, account) == Found::locked;
    return secret;
}

void Keyring::store(const std::string& service, const std::string& account, const std::string& secret) {
    change(program_, Protocol::store, service, account, &secret);
}

void Keyring::clear(const std::string& service, const std::string& account) {
    change(program_, Protocol::clear, service, account);
}

}  // namespace zelko::platform
