// Key combinations as each desktop writes them, and as Zelko shows them.
#include <gtest/gtest.h>

#include "platform/KeyNames.h"
#include "platform/SnapHotKey.h"

namespace zelko {
namespace {

TEST(KeyNames, EveryNotationComesOutTheLinuxWay) {
    struct Case {
        const char* spelling;
        const char* expected;
    };
    const Case cases[] = {
        // The GlobalShortcuts portal's triggers, as the portal hands them back.
        {"CTRL+LOGO+t", "Ctrl+Super+T"},
        {"LOGO+CTRL+t", "Ctrl+Super+T"},
        {"SHIFT+ALT+F5", "Alt+Shift+F5"},
        // GTK's accelerators (GNOME's keyboard settings).
        {"<Control><Super>t", "Ctrl+Super+T"},
        {"<Primary><Shift>space", "Ctrl+Shift+Space"},
        {"<Super>Return", "Super+Return"},
        // X11's keysym and modifier names, and the older log's own words.
        {"Control_L+Super_L+t", "Ctrl+Super+T"},
        {"Mod4+Control+t", "Ctrl+Super+T"},
        {"Mod1+Shift_R+x", "Alt+Shift+X"},
        {"ctrl+cmd+T", "Ctrl+Super+T"},
        // KDE's names: Meta is the logo key.
        {"Meta+Ctrl+T", "Ctrl+Super+T"},
        // Already the Linux way, with spaces, and the odd cases.
        {"Ctrl+Super+T", "Ctrl+Super+T"},
        {" Control + Super + T ", "Ctrl+Super+T"},
        {"Ctrl++", "Ctrl++"},
        {"+", "+"},
        {"Super", "Super"},
        {"z", "Z"},
        {"Hyper+Ctrl+k", "Ctrl+Hyper+K"},
        {"", ""},
    };
    for (const Case& row : cases) EXPECT_EQ(platform::KeyNames::forLinux(row.spelling), row.expected) << row.spelling;
}

TEST(KeyNames, TheSnapKeysAreNamedOnceTheLinuxWay) {
    EXPECT_EQ(platform::keyNames(platform::snapHotKey), "Ctrl+Super+T");
    EXPECT_EQ(platform::KeyNames::forLinux(platform::snapHotKey.portalTrigger), "Ctrl+Super+T");
}

}  // namespace
}  // namespace zelko
