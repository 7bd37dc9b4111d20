#pragma once
// What an OCR engine process is started with, whichever way it is run.
#include <string>
#include <vector>

namespace zelko::OCR {

// Ours without the user's OpenAI key, which the engine has no business
// seeing, and with OpenMP held to one thread unless the user chose a limit.
// On snaps this small, starting the extra threads costs more than they save;
// one thread reads a typical snap in half the time.
std::vector<std::string> engineEnvironment();

}  // namespace zelko::OCR
