#include "app/Quit.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "base/Log.h"
#include "base/Names.h"

namespace zelko::Quit {

namespace {
// A signal handler may do almost nothing: it writes the signal's number to
// this pipe, whose other end the event loop watches.
int pipeEnds[2] = {-1, -1};

void onSignal(int number) {
    const auto byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
}

std::optional<int> endedBy;
}  // namespace

std::string line(std::optional<int> signal) {
    if (!signal) return Names::LogLine::quit;
    return Names::LogLine::quitOnSignal + std::to_string(*signal);
}

void watch(QObject* owner) {
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, owner, [] { log(line(endedBy)); });
    // The pipe and the handlers are the process's, made once; the notifier
    // lives as long as the application.
    static const bool installed = [] {
        if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        auto* notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, qApp);
        QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
            unsigned char byte = 0;
            if (::read(pipeEnds[0], &byte, 1) != 1 || endedBy) return;
            endedBy = byte;
            QCoreApplication::quit();
        });
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // Once handled, the signal is back to its default: a second one ends
        // an agent whose event loop no longer turns.
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        for (const int number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(number, &action, nullptr);
        return true;
    }();
    static_cast<void>(installed);
}

}  // namespace zelko::Quit
