/*
 * Shows a demo card, then snaps the area inside it and passes the grab to runTest. run() places
 * the card and schedules snap(), which either grabs the box directly or opens the interactive
 * capture and drags the mouse across it. Card and box are measured with y growing upwards, so both
 * are flipped against the first screen's height where a top edge is needed.
 */
#include "Demo/Demo.h"

#include <QTimer>

#include <iostream>
#include <thread>

#include "Capture/Capture.h"
#include "Capture/Region.h"
#include "Demo/DemoCard.h"
#include "Demo/Mouse.h"
#include "main/Launch.h"

namespace zelko::Demo {

platform::Rect snapBox() {
    // Ten units come off each side: a card at x 100, 400 wide, gives a box at 110, 380 wide.
    return {cardFrame.x + 10, cardFrame.y + 10, cardFrame.width - 20, cardFrame.height - 20};
}

namespace {
void snap(platform::Platform& platform, bool drag, std::optional<std::string> shot, RunTest runTest, QWidget* card) {
    const platform::Rect box = snapBox();
    const auto hide = [card] { card->hide(); };
    if (drag) {
        Capture::interactive(platform, [box, shot, runTest, hide](std::optional<Capture::Grab> grab) {
            if (!grab) {
                std::cout << "drag: cancelled\n";
                Launch::end(1);
            }
            std::cout << "drag box (cocoa): " << Region::describe(box) << "\nrecorded box: " << Region::describe(grab->rect)
                      << "\n" << std::flush;
            runTest(*grab, shot, hide);
        });
        // The detached thread keeps the event loop running during the drag; platform is held by
        // reference and must outlive it.
        QTimer::singleShot(800, [&platform, box] {
            std::thread([&platform, box] {
                // With y growing upwards, this runs from the top left corner to the bottom right.
                Mouse::drag(platform, {box.x, box.y + box.height}, {box.x + box.width, box.y}, std::cout);
            }).detach();
        });
        return;
    }
    const auto screens = platform.screens();
    const double height = screens.empty() ? 0 : screens.front().frame.height;
    // On a screen 1000 high, a box at y 100, 300 high, has its top at 600.
    const auto grab = Capture::region(platform, {box.x, height - (box.y + box.height), box.width, box.height});
    if (!grab) {
        std::cout << "grab failed\n";
        Launch::end(1);
    }
    runTest(*grab, shot, hide);
}
}  // namespace

void run(platform::Platform& platform, const std::string& style, bool drag, std::optional<std::string> shot,
         RunTest runTest) {
    auto* card = new DemoCard(style);
    card->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    card->setAttribute(Qt::WA_ShowWithoutActivating);
    // Without the drag the card must not take the clicks meant for what lies below.
    card->setAttribute(Qt::WA_TransparentForMouseEvents, !drag);
    const auto screens = platform.screens();
    const double height = screens.empty() ? 0 : screens.front().frame.height;
    card->setGeometry(static_cast<int>(cardFrame.x), static_cast<int>(height - (cardFrame.y + cardFrame.height)),
                      static_cast<int>(cardFrame.width), static_cast<int>(cardFrame.height));
    card->show();
    card->raise();
    // With card as context, destroying it first cancels the call, so snap() never gets a dangling
    // pointer.
    QTimer::singleShot(500, card, [&platform, drag, shot, runTest, card] { snap(platform, drag, shot, runTest, card); });
}

}  // namespace zelko::Demo
