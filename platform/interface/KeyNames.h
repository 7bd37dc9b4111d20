#pragma once
// Key combinations written the way people write them on Linux: "Ctrl+Super+T".
// Desktops describe keys each in their own notation (the GlobalShortcuts
// portal's "CTRL+LOGO+t", GTK's "<Control><Super>t", X11's "Control_L" and
// "Mod4", KDE's "Ctrl+Meta+T"), and whatever Zelko shows or logs goes
// through here first, so the user reads one spelling everywhere.
#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace zelko::platform::KeyNames {

namespace detail {

inline std::string lowered(std::string_view text) {
    std::string result(text);
    for (char& character : result) character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    return result;
}

inline std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// The modifiers in the order Linux desktops list them, each with the names
// the notations above give it. KDE's Meta is the key with the logo on it.
struct Modifier {
    const char* name;
    std::array<const char*, 9> spellings;
};
inline constexpr std::array<Modifier, 4> modifiers{{
    {"Ctrl", {"ctrl", "control", "primary", "ctl", "control_l", "control_r", "", "", ""}},
    {"Alt", {"alt", "mod1", "alt_l", "alt_r", "", "", "", "", ""}},
    {"Shift", {"shift", "shift_l", "shift_r", "", "", "", "", "", ""}},
    {"Super", {"super", "logo", "mod4", "super_l", "super_r", "meta", "cmd", "command", "win"}},
}};

// The modifier's place in `modifiers`, or none for a word it does not know.
inline int modifierIndex(std::string_view word) {
    const std::string name = lowered(word);
    for (size_t index = 0; index < modifiers.size(); ++index)
        for (const char* spelling : modifiers[index].spellings)
            if (*spelling && name == spelling) return static_cast<int>(index);
    return -1;
}

// A letter in capitals; a named key ("space", "Return", "F5") with its first
// letter in capitals.
inline std::string keyName(std::string_view word) {
    std::string key(word);
    if (!key.empty()) key.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(key.front())));
    return key;
}

}  // namespace detail

// Any of the notations above in the Linux way: the modifiers first, in the
// order Ctrl, Alt, Shift, Super, then the key, joined by "+". A word that is
// no modifier Zelko knows stays where it was written; an empty text stays
// empty.
inline std::string forLinux(std::string_view spelling) {
    std::string_view text = detail::trimmed(spelling);
    if (text.empty()) return "";
    std::vector<std::string_view> words;
    // GTK writes each modifier in angle brackets, the key after the last.
    while (text.size() > 1 && text.front() == '<' && text.find('>') != std::string_view::npos) {
        const size_t end = text.find('>');
        words.push_back(detail::trimmed(text.substr(1, end - 1)));
        text.remove_prefix(end + 1);
    }
    // The others join every key with "+"; a "+" at the very end is the key
    // itself.
    while (!text.empty()) {
        const size_t plus = text.find('+', 1);
        words.push_back(detail::trimmed(text.substr(0, plus)));
        if (plus == std::string_view::npos) break;
        text.remove_prefix(plus + 1);
    }
    std::array<bool, detail::modifiers.size()> held{};
    std::vector<std::string> unknown;
    for (size_t index = 0; index + 1 < words.size(); ++index) {
        const int modifier = detail::modifierIndex(words[index]);
        if (modifier >= 0) held[static_cast<size_t>(modifier)] = true;
        else if (!words[index].empty()) unknown.emplace_back(words[index]);
    }
    std::string result;
    for (size_t index = 0; index < held.size(); ++index)
        if (held[index]) result += std::string(detail::modifiers[index].name) + "+";
    for (const std::string& word : unknown) result += word + "+";
    const std::string_view key = words.empty() ? std::string_view() : words.back();
    // A modifier named last is pressed as the key: "Super" alone.
    const int keyModifier = detail::modifierIndex(key);
    return result + (keyModifier >= 0 ? std::string(detail::modifiers[static_cast<size_t>(keyModifier)].name)
                                      : detail::keyName(key));
}

}  // namespace zelko::platform::KeyNames
