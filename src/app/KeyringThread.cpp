#include "app/KeyringThread.h"

#include <QMetaObject>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "base/Fail.h"
#include "base/Log.h"

namespace zelko {

struct KeyringThread::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::pair<QObject*, std::function<Answer()>>> jobs;
    bool stopping = false;
    std::atomic<int> pending{0};
};

KeyringThread::KeyringThread() : state_(std::make_shared<State>()) {
    // Detached: a call the keyring never answers must not hold up the quit.
    std::thread([state = state_] {
        for (;;) {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping || !state->jobs.empty(); });
            if (state->stopping) return;
            auto [context, job] = std::move(state->jobs.front());
            state->jobs.pop_front();
            lock.unlock();
            Answer answer;
            try {
                answer = job();
            } catch (const std::exception& error) {
                log("keyring call failed: " + fullDescription(error));
            }
            auto deliver = [state, answer = std::move(answer)] {
                // Taking the lock that the keyring's thread held while posting
                // orders the job's writes before the answer for every checker,
                // not only through Qt's event queue.
                { std::scoped_lock order(state->mutex); }
                --state->pending;
                if (answer) answer();
            };
            std::scoped_lock guard(state->mutex);
            if (state->stopping) return;
            // Queued to the context's thread and dropped with the context. The
            // owner stops the thread before its context goes, and stopping is
            // checked under the same lock, so the context is alive here.
            QMetaObject::invokeMethod(context, std::move(deliver), Qt::QueuedConnection);
        }
    }).detach();
}

KeyringThread::~KeyringThread() {
    std::scoped_lock guard(state_->mutex);
    state_->stopping = true;
    state_->wake.notify_all();
}

void KeyringThread::post(QObject* context, std::function<Answer()> job) {
    std::scoped_lock guard(state_->mutex);
    ++state_->pending;
    state_->jobs.emplace_back(context, std::move(job));
    state_->wake.notify_one();
}

int KeyringThread::pending() const { return state_->pending; }

}  // namespace zelko
