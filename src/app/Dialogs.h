#pragma once
// The tray agent's windows besides the popup: the key dialog, the welcome
// alert, a short message, and the window with the menu's actions that stands
// in for the tray where the desktop has none. They only show and ask; what
// the answers do lives in Menu.h and App.
#include <QWidget>

#include <functional>
#include <string>
#include <utility>

#include "app/Menu.h"

namespace zelko::Dialogs {

// Modal: the pressed button and the field's text. Closing the window counts
// as Cancel.
std::pair<KeyDialog::Button, std::string> askForKey(bool keySaved);

// Shown without waiting; onAnswer gets the pressed button (closing the
// window counts as OK). The alert deletes itself once answered. A first
// start's alert also says that Zelko now starts at login.
QWidget* welcome(bool keySaved, const platform::HotKey& hotKey, bool startsAtLogin,
                 std::function<void(Welcome::Button)> onAnswer);

// Runs then once the window manager has put the shown window on the screen
// (at once when it is there already), and not at all when the window goes
// first.
void whenShown(QWidget& window, std::function<void()> then);

// A short message with an OK button, shown without waiting.
QWidget* tell(const std::string& text);

// A message with two buttons, shown without waiting: onAnswer gets true for
// the first (the default), false for the second or a closed window.
QWidget* ask(const std::string& text, const std::string& yes, const std::string& no,
             std::function<void(bool yes)> onAnswer);

// A note that stays until the caller closes it, with a button (and Escape)
// that runs onCancel.
QWidget* note(const std::string& text, const std::string& cancel, std::function<void()> onCancel);

// What the tray's menu offers, as buttons in a small window with the welcome
// text above them. Each press runs the item's action; the window closes
// itself before a snap starts. Its title follows `items` when shown again.
class ActionsWindow : public QWidget {
public:
    ActionsWindow(std::function<void(Menu::Action)> onAction);
    // Shows the window in front with these items and the welcome text.
    void present(const std::vector<Menu::Item>& items, const platform::HotKey& hotKey);

protected:
    void keyPressEvent(QKeyEvent* event) override;  // Escape closes it

private:
    std::function<void(Menu::Action)> onAction_;
};

}  // namespace zelko::Dialogs
