#pragma once
// The desktop's light or dark preference, read from the Settings portal
// (org.freedesktop.portal.Settings, setting org.freedesktop.appearance
// color-scheme) and followed through its SettingChanged signal. It does not
// guess from themes or palettes: without the portal, or when the desktop
// states no preference, the answer is none and the caller decides.
#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>

namespace zelko::platform::AppearancePortal {

// The portal's values: 1 prefers dark, 2 prefers light, anything else (0
// included) states no preference.
std::optional<bool> darkFromColorScheme(std::optional<uint32_t> value);

// Asks the portal without blocking and then follows its changes for the life
// of owner. onChange runs on the main thread, once with the first answer
// (none when the portal is missing or silent for 5 seconds) and again at
// every change of the setting.
void watch(QObject* owner, std::function<void(std::optional<bool> dark)> onChange);

}  // namespace zelko::platform::AppearancePortal
