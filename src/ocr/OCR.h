#pragma once
// The free reader's text recognition: a black-and-white copy of the snap is
// handed to the external Tesseract engine (Hebrew plus English), and the
// engine's output is tidied before it is translated. Nothing here links Qt.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zelko::OCR {

class WarmEngine;

// ---- Image preparation -----------------------------------------------------

// Reads any image file, flattens it onto white, turns it into 8-bit gray,
// enlarges it by `upscale` and writes the thresholded result to destination
// as an 8-bit gray PNG without alpha. Throws Fail("Could not open the snap"),
// Fail("Could not read the snap") or Fail("Could not prepare the snap"); a
// destination that cannot be written throws the platform's std::system_error.
void binarize(const std::string& source, const std::string& destination, int upscale);

// The black-and-white rule on a width × height gray image (rows top to bottom):
// light-on-dark images are inverted first, then a pixel becomes 0 when it lies
// more than 12 levels below the truncated mean of its (40 × upscale + 1)-square
// neighbourhood, 255 otherwise. Throws std::invalid_argument when the pixels do
// not match the size.
std::vector<uint8_t> threshold(std::span<const uint8_t> gray, int width, int height, int upscale);
// The same into a buffer of the same size that must not overlap gray, for
// callers that reuse one.
void threshold(std::span<const uint8_t> gray, std::span<uint8_t> blackAndWhite, int width, int height, int upscale);

// ---- Text tidying ------------------------------------------------------------

// Drops direction marks, trims frame debris (" \t|<>[]{}_—–") from both ends
// of every line and keeps the lines holding at least two letters or marks,
// joined by line feeds. Bytes that are not UTF-8 read as U+FFFD.
std::string tidy(const std::string& text);

// True when the text holds nothing but Unicode white space and line breaks.
bool blank(const std::string& text);

// ---- Engine ------------------------------------------------------------------

// The text thrown when no engine is installed.
inline constexpr const char* missingEngine =
    "Tesseract is missing. Run: sudo apt install tesseract-ocr tesseract-ocr-heb";

// The places searched for the engine, in order of preference.
inline constexpr std::array<const char*, 2> enginePlaces = {
    "/usr/local/bin/tesseract",
    "/usr/bin/tesseract",
};

// The engine's executable, looked up once per process among enginePlaces.
const std::optional<std::string>& tesseract();
// The first candidate that is a regular file this user may execute.
std::optional<std::string> firstExecutable(const std::vector<std::string>& candidates);

// The engine's language data: <resources>/tessdata when it exists, otherwise
// the working directory's "tessdata". Worked out afresh on every call.
std::string tessdata();
// The same rule for a given resource directory (none: straight to the fallback).
std::string tessdataIn(const std::optional<std::string>& resources);
// This program's data folder, <folder of the executable>/../share/zelko.
std::optional<std::string> resourceDirectory();

// True when the engine exists and the Hebrew language data is in tessdata().
bool available();
bool available(const std::optional<std::string>& engine, const std::string& languageData);

// The recognised, tidied text of an image file; may be empty. Blocks until the
// engine is done (one or two runs). Uses the warm engine (below) when it is
// installed, otherwise runs the engine's command once per page mode.
std::string read(const std::string& png, double pixelsPerPoint);
// read() with a given engine command, run once per page mode.
std::string readWith(const std::optional<std::string>& engine, const std::string& png, double pixelsPerPoint);
// read() with a given warm engine; the engine command must still be installed.
std::string readWith(WarmEngine& engine, const std::string& png, double pixelsPerPoint);

// ---- Warm engine -------------------------------------------------------------

// Call when a snap starts (the hotkey, the menu item): starts loading the
// engine and its language data in a process of its own, so that the reading
// that follows finds it ready, and restarts its idle clock. Returns at once
// (it only wakes a helper thread) and may be called from any thread, the GUI
// thread included, as often as wanted: there is never more than one engine.
// The engine is released 30 s after the last snap or warm(), and dies with
// the program. Does nothing when the engine or the Hebrew data is not
// installed (when available() is false).
void warm();

// The enlargement for a snap's density: 2 below 1.5 pixels per point, else 1.
int upscaleFor(double pixelsPerPoint);
// The black-and-white copy's path: the snap's extension replaced by "bw.png".
std::string preparedPath(const std::string& png);

// Starts the program with the argument list (no shell), returns what it wrote
// to standard output, decoded as UTF-8 with U+FFFD for invalid bytes. Standard
// error is discarded; the exit status is not looked at. A program that cannot
// be started throws std::system_error.
std::string run(const std::string& executable, const std::vector<std::string>& arguments);

}  // namespace zelko::OCR
