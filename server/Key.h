#pragma once
// The server's own OpenAI key: from a file named on the command line, else
// from $OPENAI_API_KEY. It is read once at start and never written anywhere.
#include <optional>
#include <string>

namespace zelko::Server::Key {

// The key in a file's text: the first line, trimmed of white space; none
// when that is empty.
std::optional<std::string> fromText(const std::string& text);

// The key to use. With a file: its key, or, when the file cannot be read or
// holds none, a Fail saying so (or none when freeOnly). Without one: the
// environment's key, which is then removed from the environment so that no
// child process inherits it.
std::optional<std::string> load(const std::optional<std::string>& file, bool freeOnly);

}  // namespace zelko::Server::Key
