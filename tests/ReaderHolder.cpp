// Stands in for the agent in the reader process's tests: starts the shared
// reader as a snap would, prints its process id, then either returns from
// main ("quit") or waits to be killed ("wait").
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "reader/WarmReader.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    zelko::Reader::warm();
    zelko::Reader::WarmReader* reader = zelko::Reader::WarmReader::shared();
    if (!reader) return 3;
    for (int tries = 0; tries < 3000 && !reader->process(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto process = reader->process();
    if (!process) return 4;
    std::printf("%d\n", static_cast<int>(*process));
    std::fflush(stdout);
    if (std::strcmp(argv[1], "quit") == 0) return 0;
    for (;;) pause();
}
