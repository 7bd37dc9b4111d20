#pragma once
// The OCR engine kept loaded between snaps, in a process of its own
// (zelko-ocr): loading Hebrew and English takes most of a stock run, and the
// user's drag takes longer than the load, so a snap started with warm() finds
// the engine ready. A crash, a hang or a hostile image ends only that process;
// the next request starts a new one. No Qt here.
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

namespace zelko::OCR {

class WarmEngine {
public:
    struct Settings {
        // The engine program (zelko-ocr) and the languages it loads.
        std::string program;
        std::string languages = "heb+eng";
        // How long the engine stays loaded after the last request or warm().
        std::chrono::milliseconds idleTime{30'000};
        // How long one request may take, loading included, before the engine
        // is killed and replaced.
        std::chrono::milliseconds timeLimit{60'000};
    };

    explicit WarmEngine(Settings settings);
    // Ends the engine process, if any, and waits for it.
    ~WarmEngine();
    WarmEngine(const WarmEngine&) = delete;
    WarmEngine& operator=(const WarmEngine&) = delete;

    // Starts loading the language data in `tessdata` unless an engine for it
    // is running already, and restarts the idle clock. Returns at once: the
    // process is started by this object's own thread.
    void warm(const std::string& tessdata);

    // The text the stock command prints for the image in the page mode, with
    // the language data in `tessdata`, but with each word in the script it is
    // written in (the engine reads the words in doubt again with Hebrew or
    // English alone); waits for the engine (starting it if needed). Requests from several threads take turns on the one engine.
    // When the engine fails (it crashes, is killed, exceeds the time limit,
    // cannot load its data or cannot read the image) the answer is empty, as
    // the stock command's output is then, the failure is logged, and a failed
    // process is replaced. An engine that cannot be started at all throws the
    // system's error.
    std::string recognise(const std::string& image, const std::string& tessdata, int pageMode);
    // The same as the word rows (level 5) the stock command prints with its
    // "tsv" configuration, without the header row.
    std::string recogniseWords(const std::string& image, const std::string& tessdata, int pageMode);

    // The running engine's process, if there is one.
    std::optional<pid_t> process() const;
    // How many engine processes this object has started so far.
    size_t starts() const;

    // The engine beside this program (<bin>/../libexec/zelko/zelko-ocr), if it
    // is installed there.
    static std::optional<std::string> installedProgram();
    // The one engine of this process, made on first use with the installed
    // program and the default times, or nothing when it is not installed.
    static WarmEngine* shared();

private:
    struct Process;

    std::string ask(const std::string& image, const std::string& tessdata, const std::string& word);
    void keep();
    void start(const std::string& tessdata);
    std::unique_ptr<Process> takeProcess();
    bool exchange(Process& process, const std::string& request, std::string& answer, std::string& failure,
                  bool& closed);

    const Settings settings_;
    // The engine's environment, read once on the thread that makes this
    // object: the keeper thread must not walk the process's environment while
    // another thread may be changing it (setenv moves it).
    const std::vector<std::string> environment_;
    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable changed_;
    std::unique_ptr<Process> process_;
    std::optional<std::string> wanted_;  // the data folder the keeper is asked to load
    std::exception_ptr startError_;
    bool busy_ = false;  // a request is talking to process_
    bool stopping_ = false;
    size_t starts_ = 0;
    std::chrono::steady_clock::time_point lastUse_;
    std::mutex turns_;  // one request at a time
    // Starts and releases the engine. The kernel ends the engine when the
    // thread that started it ends, so one long-lived thread starts them all.
    std::thread keeper_;
};

}  // namespace zelko::OCR
