// Prints the request body of every vision model, each followed by a NUL byte,
// for the check against OpenAI's published API description.
#include <cstdio>

#include "readers/Vision.h"

int main() {
    for (const auto& model : zelko::AI::models()) {
        const std::string body = zelko::AI::requestBody(model, "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYGBgAAAABQABpfZFQAAAAABJRU5ErkJggg==");
        std::fwrite(body.data(), 1, body.size(), stdout);
        std::fputc('\0', stdout);
    }
    return 0;
}
