#pragma once
// The keyring's calls, one at a time and in order, on a thread of their own.
// An unlock prompt can keep a call waiting for as long as the user leaves it
// open (or for ever, when the keyring never answers), and meanwhile the
// agent must still hear its hotkey, open its menu and answer a second start.
#include <QObject>

#include <functional>
#include <memory>

namespace zelko {

class KeyringThread {
public:
    // What a job hands back to run on the main thread.
    using Answer = std::function<void()>;

    KeyringThread();
    // Takes no more jobs. A call that is still waiting keeps the thread until
    // it returns; its answer is then dropped.
    ~KeyringThread();
    KeyringThread(const KeyringThread&) = delete;
    KeyringThread& operator=(const KeyringThread&) = delete;

    // Runs job on the keyring's thread, after every job posted before it; the
    // answer it returns then runs on the context's (the main) thread. The
    // context is the object that owns this KeyringThread, so answers stop
    // before it goes.
    void post(QObject* context, std::function<Answer()> job);

    // Jobs posted whose answers have not run yet.
    int pending() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace zelko
