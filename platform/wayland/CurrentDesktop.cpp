/*
 * Looks for substrings in the lowercased variable, so names must be given in lowercase:
 * "ubuntu:GNOME" matches "gnome", not "GNOME".
 */
#include "wayland/CurrentDesktop.h"

#include <QString>

#include <cstdlib>

namespace zelko::platform::CurrentDesktop {

bool is(std::initializer_list<const char*> names) {
    const QString desktop = QString::fromUtf8(std::getenv("XDG_CURRENT_DESKTOP")).toLower();
    for (const char* name : names)
        if (desktop.contains(QString::fromLatin1(name))) return true;
    return false;
}

}  // namespace zelko::platform::CurrentDesktop
