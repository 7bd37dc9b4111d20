// The OpenAI key: whether one is saved, the dialog that saves, changes or
// removes it, all talking to the keyring on its own thread.
#include "app/App.h"

#include "base/Fail.h"
#include "key/KeyStore.h"

namespace zelko {

void App::refreshKeyState() {
    keyring_.post(this, [&platform = platform_, this] {
        const bool saved = KeyStore::saved(platform);
        return KeyringThread::Answer([this, saved] {
            keySaved_ = saved;
            updateMenu();
        });
    });
}

void App::askForKey() {
    const auto [button, text] = Dialogs::askForKey(keySaved_);
    applyKey(button, text);
}

void App::applyKey(KeyDialog::Button button, const std::string& fieldText) {
    if (button == KeyDialog::Button::cancel) return;
    keyring_.post(this, [&platform = platform_, this, button, fieldText] {
        std::optional<std::string> failure;
        try {
            KeyDialog::apply(platform, button, fieldText);
        } catch (const Fail& fail) {
            failure = fail.what();
        }
        // Asked again whatever happened: a save clears the old key first.
        const bool saved = KeyStore::saved(platform);
        return KeyringThread::Answer([this, saved, failure] {
            keySaved_ = saved;
            updateMenu();
            if (failure) Dialogs::tell(*failure);
        });
    });
}

}  // namespace zelko
