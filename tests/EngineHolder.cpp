// Stands in for the agent in the warm engine's tests: warms the program's
// shared engine as a snap would, prints the engine's process id, then either
// returns from main ("quit") or waits to be killed ("wait").
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "ocr/OCR.h"
#include "ocr/WarmEngine.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    zelko::OCR::warm();
    zelko::OCR::WarmEngine* engine = zelko::OCR::WarmEngine::shared();
    if (!engine) return 3;
    for (int tries = 0; tries < 3000 && !engine->process(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto process = engine->process();
    if (!process) return 4;
    std::printf("%d\n", static_cast<int>(*process));
    std::fflush(stdout);
    if (std::strcmp(argv[1], "quit") == 0) return 0;
    for (;;) pause();
}
