#pragma once
// The two modal windows of the tray agent: the key dialog and the welcome
// alert. They only show and ask; what the answers do lives in Menu.h.
#include <string>
#include <utility>

#include "main/Menu.h"

namespace zelko::Dialogs {

// The pressed button and the field's text. Closing the window counts as Cancel.
std::pair<KeyDialog::Button, std::string> askForKey(bool keySaved);

// The pressed button; closing the window counts as OK.
Welcome::Button welcome(bool keySaved);

}  // namespace zelko::Dialogs
