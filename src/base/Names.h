#pragma once
// The names and fixed texts that others rely on: scripts pass the options and
// variables and read the printed lines and the log, and the settings file
// keeps its keys from one version to the next. Changing one here changes it
// for all of them, so each stays exactly as it was first written.
namespace zelko::Names {

// The command-line options.
namespace Option {
inline constexpr const char* ocr = "--ocr";
inline constexpr const char* menubarIcon = "--menubar-icon";
inline constexpr const char* preview = "--preview";
inline constexpr const char* region = "--region";
inline constexpr const char* demo = "--demo";
inline constexpr const char* noTranslate = "--no-translate";
inline constexpr const char* shot = "--shot";
inline constexpr const char* showOriginal = "--show-original";
inline constexpr const char* drag = "--drag";
inline constexpr const char* snap = "--snap";
inline constexpr const char* help = "--help";
inline constexpr const char* version = "--version";
}  // namespace Option

// The demonstration card's colour styles, as --demo names them.
namespace DemoStyle {
inline constexpr const char* light = "light";
inline constexpr const char* dark = "dark";
inline constexpr const char* grey = "grey";
}  // namespace DemoStyle

// The environment variables read: the services' addresses and key, and the
// test hooks.
namespace Environment {
inline constexpr const char* openAIKey = "OPENAI_API_KEY";
inline constexpr const char* openAIBaseURL = "OPENAI_BASE_URL";
inline constexpr const char* endpoint = "ZELKO_ENDPOINT";
inline constexpr const char* translateBaseURL = "ZELKO_TRANSLATE_BASE_URL";
// The Wayland activation token a launcher gives the program it starts.
inline constexpr const char* activationToken = "XDG_ACTIVATION_TOKEN";
// Acts as a first start on a fresh machine: no key from the environment.
inline constexpr const char* freshMachine = "OV_TEST_FRESH_MAC";
// Keeps the OCR's working files for whoever looks into a reading.
inline constexpr const char* keepFiles = "OV_KEEP";
}  // namespace Environment

// The files others read, under the folders the XDG rules name.
namespace File {
// The log, under the state folder.
inline constexpr const char* log = "zelko/zelko.log";
}  // namespace File

// The keys in the settings file.
namespace Setting {
inline constexpr const char* loginAsked = "loginAsked";
inline constexpr const char* deviceID = "deviceID";
}  // namespace Setting

// The agent's log lines, whole or up to what follows them.
namespace LogLine {
inline constexpr const char* hotKeyHeld = "started, Ctrl+Super+T ready";
inline constexpr const char* hotKeyShortcut = "started, hotkey ready as the desktop's global shortcut";
inline constexpr const char* hotKeyTaken = "started, but Ctrl+Super+T is taken by another app";
inline constexpr const char* hotKeyUnavailable =
    "started, no global hotkey on this desktop: bind zelko --snap to a key";
inline constexpr const char* cancelled = "cancelled";
inline constexpr const char* captureFailed = "screen capture failed: ";
inline constexpr const char* waitingForPermission =
    "screen capture: waiting for your answer in the desktop's permission dialog";
inline constexpr const char* askingAgain = "screen capture: asking the desktop again";
inline constexpr const char* keySaved = "key saved";
inline constexpr const char* keyRemoved = "key removed";
inline constexpr const char* keyNotSaved = "key not saved: ";
inline constexpr const char* keyNotRemoved = "key not removed: ";
// A keyring lookup that read as none because the helper failed, and why.
inline constexpr const char* keyringHelper = "keyring lookup failed: ";
inline constexpr const char* loginItem = "login item: ";
// The start's line on the screen permission, the key and the readers, in
// its pieces: "screen recording: on, openai key: found, readers: openai,
// zelko server, free reader".
inline constexpr const char* screenRecording = "screen recording: ";
inline constexpr const char* openAIKey = ", openai key: ";
inline constexpr const char* keyFound = "found";
inline constexpr const char* keyMissing = "missing";
// A key is in the keyring, which is locked: nothing has read it yet, and
// the first snap asks to unlock it.
inline constexpr const char* keyLocked = "saved but locked";
inline constexpr const char* readers = ", readers: ";
inline constexpr const char* openAIReader = "openai, ";
inline constexpr const char* openAIOnceUnlocked = "openai once the keyring is unlocked, ";
inline constexpr const char* serverReader = "zelko server";
inline constexpr const char* freeReader = ", free reader";
// The agent's last line: quit from its menu or its greeting, or ended by a
// signal (followed by the signal's number).
inline constexpr const char* quit = "quit";
inline constexpr const char* quitOnSignal = "quit on signal ";
}  // namespace LogLine

// What the snapping modes (--region, --demo) print on standard output.
namespace Printed {
inline constexpr const char* popupReady = "popup ready in ";
inline constexpr const char* box = "box (cocoa): ";
inline constexpr const char* popup = "popup: ";
inline constexpr const char* failed = "failed: ";
inline constexpr const char* badRegion = "bad region";
// What follows "bad region: ".
inline constexpr const char* notFourNumbers = "not four numbers X,Y,W,H";
inline constexpr const char* emptyBox = "the box is empty";
inline constexpr const char* offScreens = "the box is on no screen";
inline constexpr const char* snapFailed = "the snap failed";
// What follows "failed: " when no reading came within the modes' wait.
inline constexpr const char* noReading = "no reading within 10 seconds";
inline constexpr const char* dragBox = "drag box (cocoa): ";
inline constexpr const char* recordedBox = "recorded box: ";
inline constexpr const char* dragCancelled = "drag: cancelled";
inline constexpr const char* grabFailed = "grab failed";
}  // namespace Printed

// Qt's own warnings that the program keeps off standard error: their
// category and how their text begins.
namespace QtWarning {
// Qt's Wayland client on a leave event for a surface that no longer has the
// keyboard focus.
inline constexpr const char* repeatedLeaveCategory = "qt.qpa.wayland";
inline constexpr const char* repeatedLeave = "Ignoring unexpected wl_keyboard.leave event.";
}  // namespace QtWarning

}  // namespace zelko::Names
