// Writes what the server benchmark sends and answers, into the folder named
// on the command line: request.json (the client's body for a 2000 × 1250
// screenful, re-encoded as the client does), completion.json (the vision
// model's reply the instant upstream gives) and answer.json (the server's
// answer to it, which the anchor server sends as its fixed body).
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "reading/Reading.h"
#include "readers/Snapshot.h"
#include "Snaps.h"

int main(int argc, char** argv) {
    using namespace zelko;
    using nlohmann::json;
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_server_body FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const auto png = bench::screenSnap(2000, 1250, 1);
    const std::string jpeg = Snapshot::jpeg(png.string(), 2000, 0.85);
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(jpeg.data()), jpeg.size());
    const json request = {{"image", encoded}, {"type", "image/jpeg"}, {"device", "0b9d4c1e-77aa-4f0e-9c3b-2f6d7e8a9b10"}};
    g_free(encoded);

    Reading reading{"chat", {}};
    for (int index = 0; index < 12; ++index)
        reading.items.push_back({"Dana", "+972 50-000-0000", "10:4" + std::to_string(index % 10), index % 2 == 1,
                                 "שלום, מה שלומך היום? נפגשים בערב?", "Hello, how are you today? Meeting tonight?"});
    const json completion = {
        {"id", "chatcmpl-bench"},
        {"object", "chat.completion"},
        {"choices", json::array({{{"index", 0}, {"message", {{"role", "assistant"}, {"content", reading.toJson().dump()}}}}})}};
    const json answer = {{"ok", true}, {"reading", reading.toJson()}};
    std::ofstream(folder / "request.json") << request.dump();
    std::ofstream(folder / "completion.json") << completion.dump();
    std::ofstream(folder / "answer.json") << answer.dump();
    std::printf("jpeg %zu bytes, request %zu bytes, answer %zu bytes\n", jpeg.size(), request.dump().size(),
                answer.dump().size());
    std::filesystem::remove_all(bench::scratch());
    return 0;
}
