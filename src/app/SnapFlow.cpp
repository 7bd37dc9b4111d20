// The snap from the hotkey or the menu: the capture, the desktop's permission
// question and refusals, and the popup read in the background. The popup
// opens on the mouse release, before the snap is cut from the frozen picture
// and encoded: that work and, beside it, the key's lookup follow on the
// reading's thread, which then hands the snap to the reader process and waits
// for its answer.
#include "app/App.h"

#include <QApplication>
#include <QTimer>

#include <future>
#include <thread>

#include "base/Fail.h"
#include "base/Log.h"
#include "base/Memory.h"
#include "base/Names.h"
#include "base/PrivateFile.h"
#include "capture/Capture.h"
#include "key/Device.h"
#include "key/KeyStore.h"
#include "popup/Popup.h"
#include "reader/WarmReader.h"

namespace zelko {

namespace {
// On the reading's thread, once the key lookup is over however it ended: the
// popup closes on outside clicks again.
struct OutsideClicksRelease {
    std::weak_ptr<Popup> popup;
    ~OutsideClicksRelease() {
        QMetaObject::invokeMethod(qApp, [weak = popup] {
            if (auto open = weak.lock()) open->holdOutsideClicks(false);
        });
    }
};
}  // namespace

void App::snapStart() {
    // The hotkey again while the screen is frozen, or while the desktop still
    // asks for permission, gives up the snap.
    if (Capture::busy()) return Capture::cancel();
    // The reader process, with the free reader's engine and the image
    // library, loads while the user drags.
    Reader::warm();
    // Only this snap's press tells whether a key is stored.
    keyStored_ = {};
    grab();
}

void App::explainRefusal(const std::string& failure) {
    if (refusalMessage_) refusalMessage_->close();
    refusalMessage_ = Dialogs::ask(failure, ScreenPermission::askAgain, ScreenPermission::close,
                                   [this](bool askAgain) {
                                       if (!askAgain) return;
                                       log(Names::LogLine::askingAgain);
                                       platform_.forgetScreenshotRefusal();
                                       snapStart();
                                   });
}

void App::grabFromMenu() {
    QTimer::singleShot(300, this, [this] { snapStart(); });
}

void App::grab() {
    Capture::interactive(
        platform_, ScreenPermission::failureText, [this](std::optional<Capture::Snap> snap) {
            if (!snap) {
                Popup::discardPrepared();
                keyStored_ = {};
                return snapEnded();
            }
            const std::shared_ptr<Popup> popup = translateSnap(*snap);
            popup->whenClosed = [this, closed = std::move(popup->whenClosed)] {
                if (closed) closed();
                snapEnded();
            };
        },
        [this](const std::string& failure) {
            // The user's own "Deny" in the desktop's dialog is kept by the
            // desktop: the words say how to lift it.
            if (!platform_.screenshotsAllowed()) explainRefusal(failure);
            else Dialogs::tell(failure);
            snapEnded();
        },
        [this](platform::FreezeWait wait) {
            if (permissionNote_) permissionNote_->close();
            if (wait == platform::FreezeWait::over) return;
            const char* words =
                wait == platform::FreezeWait::permission ? ScreenPermission::waiting : ScreenPermission::slowDesktop;
            permissionNote_ = Dialogs::note(words, ScreenPermission::cancel, [] { Capture::cancel(); });
        },
        [this] {
            // The popup's window is built while the user drags, so that the
            // release only places and shows it. Where the popup opens on the
            // selection screen's stage, it is a child built there.
            if (platform_.placesWindows()) Popup::prepare(platform_);
            // On a thread of its own: the main thread never waits for it.
            auto stored = std::make_shared<std::promise<bool>>();
            keyStored_ = stored->get_future().share();
            std::thread([&platform = platform_, stored] {
                // A question the keyring could not answer leaves the lookup
                // to the reading, as if a key were stored.
                bool saved = true;
                try {
                    saved = KeyStore::saved(platform);
                } catch (const std::exception& error) {
                    log("keyring: " + fullDescription(error));
                }
                stored->set_value(saved);
            }).detach();
        });
}

std::shared_ptr<Popup> App::translate(const Capture::Grab& grab) { return translate(grab, nullptr); }

std::shared_ptr<Popup> App::translateSnap(const Capture::Snap& snap) {
    return translate(snap.grab, [snap] { Capture::cut(snap); });
}

std::shared_ptr<Popup> App::translate(const Capture::Grab& grab, std::function<void()> write) {
    std::optional<Popup::Host> host;
    if (const std::optional<Capture::Stage> stage = Capture::stage()) host = Popup::Host{stage->window, stage->screen};
    std::shared_ptr<Popup> popup = Popup::over(platform_, grab.rect, host);
    if (host) {
        // The popup and its stage end together, whichever the user ends.
        std::weak_ptr<Popup> weak = popup;
        Capture::whenStageEnds([weak] {
            if (auto open = weak.lock()) open->close();
        });
        popup->whenClosed = [] { Capture::closeStage(); };
    }
    // Looking up the key may raise the keyring's unlock prompt over the
    // popup: a click that answers it must not close the popup, whose
    // reading comes once the prompt is gone.
    popup->holdOutsideClicks(true);
    std::thread([&platform = platform_, grab, popup, write = std::move(write),
                 stored = std::exchange(keyStored_, {})]() mutable {
        // The popup is updated even when it was closed meanwhile; the file
        // goes only after that update has run, whatever happened.
        const PrivateFile::Removal removal(grab.png);
        const auto deliver = [&](const std::optional<Reading>& reading, const std::string& message) {
            QMetaObject::invokeMethod(
                qApp,
                [&] {
                    if (reading) popup->done(*reading);
                    else popup->failed(message, "");
                },
                Qt::BlockingQueuedConnection);
        };
        // The key is looked up while the snap is cut: the keyring's helper
        // process takes about as long to start as the cut takes. Where the
        // press found no key stored, the keyring is not asked again.
        std::future<std::optional<std::string>> key = std::async(std::launch::async, [&platform, popup, stored] {
            const OutsideClicksRelease release{popup};
            if (stored.valid() && !stored.get()) return AI::keyBesideTheStore();
            return AI::key(platform);
        });
        if (write) {
            try {
                write();
            } catch (const std::exception& error) {
                log(Names::LogLine::captureFailed + fullDescription(error));
                // The lookup ends before the popup is told; what it found
                // is not needed.
                key.wait();
                deliver(std::nullopt, localizedDescription(error));
                return;
            }
            // The frozen picture goes as soon as the snap is cut from it.
            write = nullptr;
        }
        ReaderProtocol::Request request;
        request.snap = grab.png;
        request.pixelsPerPoint = grab.pixelsPerPoint;
        try {
            request.key = key.get();
            request.device = Device::identifier(platform);
        } catch (const std::exception& error) {
            return deliver(std::nullopt, localizedDescription(error));
        }
        const ReaderProtocol::Answer answer = Reader::read(request);
        deliver(answer.reading, answer.message);
        // The agent waits for the next snap much longer than it read this
        // one: what the reading freed goes back to the system now.
        Memory::giveBack();
    }).detach();
    return popup;
}

}  // namespace zelko
