#pragma once
// Runs the Qt event loop until a condition holds or time runs out.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace zelko::test {

inline bool processUntil(const std::function<bool()>& done, int milliseconds = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

inline void processFor(int milliseconds) {
    processUntil([] { return false; }, milliseconds);
}

}  // namespace zelko::test
