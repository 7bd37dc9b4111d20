#include "demo/Demo.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <iostream>
#include <thread>

#include "capture/Capture.h"
#include "geometry/Region.h"
#include "demo/DemoCard.h"
#include "geometry/Mouse.h"
#include "cli/CommandLine.h"
#include "base/Fail.h"
#include "base/Log.h"
#include "base/Names.h"

namespace zelko::Demo {

namespace {
// The card's frame in the bottom-left form the demonstration prints its boxes
// in: the card keeps its place above the primary screen's bottom edge on
// every screen height, and the printed boxes stay the same.
constexpr platform::Rect printedCardFrame{380, 360, 460, 230};

// The card's frame in global points.
platform::Rect cardFrame(const std::vector<platform::Screen>& screens) {
    return Region::topLeft(printedCardFrame, screens);
}

// The box snapped from the card: 10 points inside its edges.
platform::Rect snapBox(const std::vector<platform::Screen>& screens) {
    const platform::Rect card = cardFrame(screens);
    return {card.x + 10, card.y + 10, card.width - 20, card.height - 20};
}

void snap(platform::Platform& platform, bool drag, std::optional<std::string> shot, const Capture::FailureWords& words,
          SnapAndPrint snapAndPrint, QWidget* card) {
    const auto screens = platform.screens();
    const platform::Rect box = snapBox(screens);
    const auto hide = [card] { card->hide(); };
    if (drag) {
        Capture::interactive(platform, words, [screens, box, shot, snapAndPrint, hide](std::optional<Capture::Snap> snap) {
            // The demonstration reads its snap as --region does, from a file
            // written before the popup opens.
            std::optional<Capture::Grab> grab;
            try {
                if (snap) grab = Capture::cut(*snap);
            } catch (const std::exception& error) {
                log(Names::LogLine::captureFailed + fullDescription(error));
            }
            if (!grab) {
                std::cout << Names::Printed::dragCancelled << "\n";
                CommandLine::end(1);
            }
            std::cout << Names::Printed::dragBox << Region::describe(Region::bottomLeft(box, screens)) << "\n"
                      << Names::Printed::recordedBox << Region::describe(Region::bottomLeft(grab->rect, screens))
                      << "\n" << std::flush;
            snapAndPrint(*grab, shot, hide);
        });
        // The drag starts once the selection screen is up (a portal may take
        // a while to freeze the desktop) and has had a moment to show.
        auto* waiting = new QTimer(card);
        waiting->setInterval(50);
        QObject::connect(waiting, &QTimer::timeout, card, [&platform, box, waiting] {
            if (!Capture::selecting()) return;
            waiting->deleteLater();
            QTimer::singleShot(300, [&platform, box] {
                std::thread([&platform, box] {
                    try {
                        Mouse::drag(platform, {box.x, box.y}, {box.x + box.width, box.y + box.height}, std::cout);
                    } catch (const std::exception& error) {
                        std::cout << "drag failed: " << error.what() << "\n";
                        CommandLine::end(1);
                    }
                }).detach();
            });
        });
        waiting->start();
        return;
    }
    const auto grab = Capture::region(platform, words, box);
    if (!grab) {
        std::cout << Names::Printed::grabFailed << "\n";
        CommandLine::end(1);
    }
    snapAndPrint(*grab, shot, hide);
}
}  // namespace

namespace {
// Where the desktop places windows itself, the card cannot be put at its
// frame as a window of its own: it lies at its frame on a full-screen
// backdrop over the primary screen instead, so the snap still knows where it
// is.
QWidget* cardOnBackdrop(const std::string& style, const platform::Rect& frame) {
    auto* backdrop = new QWidget();
    backdrop->setWindowTitle("Zelko demonstration");
    backdrop->setAttribute(Qt::WA_QuitOnClose, false);
    backdrop->setAutoFillBackground(true);
    QPalette palette = backdrop->palette();
    palette.setColor(QPalette::Window, QColor(0x5a, 0x6b, 0x7d));
    backdrop->setPalette(palette);
    auto* card = new DemoCard(style, backdrop);
    card->setGeometry(static_cast<int>(frame.x), static_cast<int>(frame.y), static_cast<int>(frame.width),
                      static_cast<int>(frame.height));
    backdrop->winId();
    backdrop->windowHandle()->setScreen(QGuiApplication::primaryScreen());
    backdrop->showFullScreen();
    return backdrop;
}
}  // namespace

void run(platform::Platform& platform, const std::string& style, bool drag, std::optional<std::string> shot,
         Capture::FailureWords words, SnapAndPrint snapAndPrint) {
    const platform::Rect frame = cardFrame(platform.screens());
    if (!platform.placesWindows()) {
        QWidget* backdrop = cardOnBackdrop(style, frame);
        // The compositor needs a moment to show the backdrop before the
        // desktop is frozen.
        QTimer::singleShot(800, backdrop, [&platform, drag, shot, words, snapAndPrint, backdrop] {
            snap(platform, drag, shot, words, snapAndPrint, backdrop);
        });
        return;
    }
    auto* card = new DemoCard(style);
    card->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    card->setAttribute(Qt::WA_ShowWithoutActivating);
    // Without the drag the card must not take the clicks meant for what lies below.
    card->setAttribute(Qt::WA_TransparentForMouseEvents, !drag);
    card->setGeometry(static_cast<int>(frame.x), static_cast<int>(frame.y), static_cast<int>(frame.width),
                      static_cast<int>(frame.height));
    card->show();
    card->raise();
    QTimer::singleShot(500, card, [&platform, drag, shot, words, snapAndPrint, card] {
        snap(platform, drag, shot, words, snapAndPrint, card);
    });
}

}  // namespace zelko::Demo
