/*
 * Takes a picture of the screen, from freezing the desktop through choosing a box to writing its
 * PNG. start fills session and asks the platform to freeze; the answer puts up a SelectionScreen,
 * whose choice empties session and reaches the caller as a Snap, which cut turns into a file. A
 * screen with a stage to keep moves from session to staging until closeStage or the next start.
 * region waits for its result, by that same path with a preset box or by the platform's own
 * screenshot call. session and staging have no lock, so whatever touches them belongs on one
 * thread.
 */
#include "capture/Capture.h"

#include <QBuffer>
#include <QEventLoop>
#include <QImage>
#include <QPointer>

#include <cstdio>
#include <filesystem>

#include "geometry/Selection.h"
#include "capture/SelectionScreen.h"
#include "base/Directories.h"
#include "base/Fail.h"
#include "base/Log.h"
#include "base/Names.h"
#include "base/PrivateFile.h"

namespace zelko::Capture {

namespace {
// The one interactive capture that may run, and the stage the last one left.
struct Session {
    bool busy = false;
    QPointer<SelectionScreen> screen;
    // The platform whose freeze is under way, until the screen is up.
    platform::Platform* freezing = nullptr;
};
Session session;
// Outlives session, and may still point to a screen whose stage the user has already dismissed, so
// stage() checks both.
QPointer<SelectionScreen> staging;

// The error_code overload makes a failed check count as a missing file instead of throwing.
bool exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

}  // namespace

Grab cut(const Snap& snap) {
    const platform::Picture& picture = snap.picture;
    const QImage whole = imageOf(picture);
    const Selection::PixelRect area =
        Selection::pixelsOf(snap.grab.rect, picture.screen, picture.width, picture.height);
    // copy takes the box out of pixels that whole only borrows from the snap; RGB32 then drops the
    // alpha.
    const QImage part = whole.copy(area.x, area.y, area.width, area.height).convertToFormat(QImage::Format_RGB32);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Light compression: the file lives only until the reading has ended.
    if (!part.save(&buffer, "PNG", 80)) throw Fail("Could not save the snap");
    PrivateFile::write(snap.grab.png, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return snap.grab;
}

bool busy() { return session.busy; }

bool selecting() { return session.screen != nullptr; }

// Ends whichever step is under way: the selection screen once it is up, before that the freeze. A
// stage kept from an earlier capture is left alone.
void cancel() {
    if (session.screen) session.screen->cancel();
    else if (session.busy && session.freezing) session.freezing->cancelFreeze();
}

std::optional<Stage> stage() {
    if (!staging || !staging->stage()) return std::nullopt;
    return Stage{staging->stage(), staging->stageScreen()};
}

void whenStageEnds(std::function<void()> handler) {
    // With no screen in staging the handler is dropped, not run.
    if (staging) staging->whenDismissed(std::move(handler));
}

void closeStage() {
    if (!staging) return;
    QPointer<SelectionScreen> ending = staging;
    // Cleared before dismiss, which runs the handler: a handler that calls closeStage or stage
    // again finds nothing left.
    staging = nullptr;
    ending->dismiss();
    ending->deleteLater();
}

namespace {
// The interactive capture; with a preset box, that box is chosen as soon as
// the selection screen is up.
void start(platform::Platform& platform, FailureWords words, std::function<void(std::optional<Snap>)> completion,
           std::function<void(const std::string& failure)> failed, std::function<void(platform::FreezeWait)> waiting,
           std::function<void()> pressed, std::optional<Rect> preset) {
    if (session.busy) return;
    // The last popup and its stage must not be in the new picture.
    closeStage();
    session = Session{true, nullptr, &platform};
    const bool keepStage = !platform.placesWindows();
    auto whileWaiting = [waiting](platform::FreezeWait wait) {
        if (wait == platform::FreezeWait::permission)
            log(Names::LogLine::waitingForPermission);
        if (waiting) waiting(wait);
    };
    platform.freeze([&platform, words, completion, failed, pressed, keepStage, preset](
                        std::optional<platform::FrozenDesktop> desktop, const platform::FreezeFailure& failure) {
        session.freezing = nullptr;
        if (!desktop) {
            // Free before the completion runs, so that it can start another capture.
            session.busy = false;
            // Withdrawn by the user while the desktop was still working.
            if (failure.reason == platform::FreezeFailure::Reason::none) {
                log(Names::LogLine::cancelled);
                completion(std::nullopt);
                return;
            }
            const std::string text = words(failure);
            log(Names::LogLine::captureFailed + text);
            if (failed) failed(text);
            completion(std::nullopt);
            return;
        }
        session.screen = new SelectionScreen(platform, std::move(*desktop), [completion](std::optional<SelectionScreen::Choice> choice) {
            if (session.screen) {
                // A kept stage needs its owner until the stage ends.
                if (session.screen->stage()) staging = session.screen;
                else session.screen->deleteLater();
            }
            // Emptied only after the screen was handed to staging or to deleteLater, and before
            // the completion, which may start anew.
            session = Session{};
            if (!choice) {
                log(Names::LogLine::cancelled);
                completion(std::nullopt);
                return;
            }
            const double scale = choice->picture.screen.scale > 0 ? choice->picture.screen.scale : 1;
            // Braces evaluate from left to right, so the box is read before the picture is moved
            // out.
            completion(Snap{Grab{snapPath(Directories::temporary()), choice->box, scale}, std::move(choice->picture)});
        }, keepStage);
        session.screen->whenPressed(pressed);
        // Must come last: choose finishes at once, and its callback empties session, so
        // session.screen is null afterwards.
        if (preset) session.screen->choose(*preset);
    }, whileWaiting);
}
}  // namespace

void interactive(platform::Platform& platform, FailureWords words, std::function<void(std::optional<Snap>)> completion,
                 std::function<void(const std::string& failure)> failed,
                 std::function<void(platform::FreezeWait)> waiting, std::function<void()> pressed) {
    start(platform, std::move(words), std::move(completion), std::move(failed), std::move(waiting), std::move(pressed),
          std::nullopt);
}

namespace {
std::optional<Grab> regionOnStage(platform::Platform& platform, const FailureWords& words, const Rect& box) {
    std::optional<Grab> grab;
    bool finished = false;
    QEventLoop loop;
    start(
        platform, words,
        [&](std::optional<Snap> chosen) {
            finished = true;
            loop.quit();
            if (!chosen) return;
            try {
                grab = cut(*chosen);
            } catch (const std::exception& error) {
                log(Names::LogLine::captureFailed + fullDescription(error));
                // Without a file no popup will open on the stage, so it must not stay over the
                // screen.
                closeStage();
            }
        },
        [](const std::string& failure) { std::fprintf(stderr, "zelko: %s\n", failure.c_str()); }, {}, {}, box);
    // The completion may have run inside start already; its quit would then have come before exec
    // and been lost.
    if (!finished) loop.exec();
    return grab;
}
}  // namespace

std::optional<Grab> region(platform::Platform& platform, const FailureWords& words, const Rect& rect) {
    if (!platform.placesWindows()) return regionOnStage(platform, words, rect);
    const std::string png = snapPath(Directories::temporary());
    platform.takeScreenshot({png, platform::ScreenshotRequest::Kind::region, rect});
    if (!exists(png)) return std::nullopt;
    // The scale is looked up at the region's centre: x 100 and width 400 give 300.
    return Grab{png, rect, scaleAt({rect.x + rect.width / 2, rect.y + rect.height / 2}, platform.screens())};
}

}  // namespace zelko::Capture
