#include "layout/Recognition.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <unicode/unistr.h>

#include "layout/Pictographs.h"
#include "layout/Prepare.h"
#include "base/Fail.h"
#include "base/Names.h"
#include "ocr/OCR.h"
#include "ocr/WarmEngine.h"

namespace zelko::Layout {

namespace {

namespace fs = std::filesystem;

// One uniform block of text: a bubble's lines, or a page of stacked bubbles
// that never stand side by side.
constexpr int pageMode = 6;
// One line of text: a time and its ticks read apart.
constexpr int lineMode = 7;
// The block number of a time read apart, which no engine block has.
constexpr int ownBlock = 1 << 20;

// Prepared images are removed however the reading ends, unless OV_KEEP asks
// to keep them for inspection, as the free reader's are.
class PreparedFiles {
public:
    ~PreparedFiles() {
        if (std::getenv(Names::Environment::keepFiles)) return;
        std::error_code ignored;
        for (const auto& path : paths_) fs::remove(path, ignored);
    }
    const std::string& add(std::string path) { return paths_.emplace_back(std::move(path)); }

private:
    std::vector<std::string> paths_;
};

std::string preparedName(const std::string& snapPath, const std::string& part) {
    return fs::path(snapPath).replace_extension(part + ".png").string();
}

// One word alone.
constexpr int wordMode = 8;

// Ticks read alone come back as letters too, but unsurely; a word read
// alone that the engine had mistaken reads at 95 and more.
constexpr float sureAlone = 80;

int characters(const std::string& text) { return icu::UnicodeString::fromUTF8(text).countChar32(); }

// A part of a prepared bubble on white, `margin` pixels around it.
GrayPicture cut(const GrayPicture& picture, const Box& box, int margin) {
    const int left = std::clamp(box.left, 0, picture.width), right = std::clamp(box.right(), 0, picture.width);
    const int top = std::clamp(box.top, 0, picture.height), bottom = std::clamp(box.bottom(), 0, picture.height);
    GrayPicture part{right - left + 2 * margin, bottom - top + 2 * margin, {}};
    part.pixels.assign(static_cast<size_t>(part.width) * part.height, 255);
    for (int y = top; y < bottom; ++y)
        std::copy_n(&picture.pixels[static_cast<size_t>(y) * picture.width + left], right - left,
                    &part.pixels[static_cast<size_t>(y - top + margin) * part.width + margin]);
    return part;
}

// The prepared bubble with a box of it made white.
GrayPicture whitened(GrayPicture picture, const Box& box) {
    for (int y = std::max(0, box.top); y < std::min(picture.height, box.bottom()); ++y)
        for (int x = std::max(0, box.left); x < std::min(picture.width, box.right()); ++x)
            picture.pixels[static_cast<size_t>(y) * picture.width + x] = 255;
    return picture;
}

// Leaves the prepared picture's margin out of the bubble's crop: the half
// size search may put the box a pixel beyond the fill.
Box inner(const Box& box) { return {box.left + 1, box.top + 1, box.width - 2, box.height - 2}; }

}  // namespace

std::string wordRows(const std::string& image, int mode) {
    const auto& engine = OCR::tesseract();
    if (!engine) throw Fail(OCR::missingEngine);
    std::string rows;
    if (OCR::WarmEngine* warm = OCR::WarmEngine::shared()) {
        icu::UnicodeString::fromUTF8(warm->recogniseWords(image, OCR::tessdata(), mode)).toUTF8String(rows);
    } else {
        rows = OCR::run(*engine, {image, "-", "--tessdata-dir", OCR::tessdata(), "-l", "heb+eng", "--psm",
                                  std::to_string(mode), "tsv"});
    }
    return rows;
}

std::vector<Word> shrunk(std::vector<Word> words, int upscale, int left, int top) {
    for (Word& word : words) {
        const int first = word.box.left / upscale, upper = word.box.top / upscale;
        const int last = (word.box.right() + upscale - 1) / upscale, lower = (word.box.bottom() + upscale - 1) / upscale;
        word.box = {first - left, upper - top, last - first, lower - upper};
    }
    return words;
}

std::vector<std::vector<Word>> assign(const std::vector<Word>& words, const std::vector<Bubble>& bubbles, int upscale) {
    std::vector<std::vector<Word>> owned(bubbles.size());
    for (const Word& word : words) {
        const int x = (word.box.left + word.box.width / 2) / upscale;
        const int y = (word.box.top + word.box.height / 2) / upscale;
        for (size_t i = 0; i < bubbles.size(); ++i) {
            if (!bubbles[i].box.contains(x, y)) continue;
            owned[i].push_back(shrunk({word}, upscale, bubbles[i].box.left + 1, bubbles[i].box.top + 1).front());
            break;
        }
    }
    return owned;
}

bool tooShortForItsBox(const Word& word) {
    const int count = characters(word.text);
    return count <= 2 && word.box.width * 2 > word.box.height * (2 * count + 1);
}

std::vector<Word> readBubble(const GrayPicture& prepared, const std::string& path, PreparedTimeFiles files) {
    writePng(prepared, path);
    std::vector<Word> words = withoutPictographs(parseWords(wordRows(path, pageMode)), prepared);
    for (Word& word : words) {
        if (!tooShortForItsBox(word)) continue;
        const int margin = std::max(4, word.box.height / 4);
        const Box around{word.box.left - margin, word.box.top - margin, word.box.width + 2 * margin, word.box.height + 2 * margin};
        writePng(cut(prepared, around, margin), files.time);
        const std::vector<Word> again = parseWords(wordRows(files.time, wordMode));
        if (again.size() != 1 || again.front().confidence < sureAlone ||
            characters(again.front().text) <= characters(word.text))
            continue;
        word.text = again.front().text;
        word.confidence = again.front().confidence;
    }
    const Box whole{0, 0, prepared.width, prepared.height};
    const std::vector<Line> lines = linesOf(words);
    if (findTime(lines, whole)) return words;
    const std::optional<Box> corner = timeCorner(lines, whole);
    if (!corner) return words;

    // The time and its ticks alone, as one line: read without the text
    // beside it, the engine reads digits as digits.
    const int margin = std::max(4, corner->height / 4);
    const Box around{corner->left - margin, corner->top - margin, corner->width + 2 * margin, corner->height + 2 * margin};
    writePng(cut(prepared, around, margin), files.time);
    std::optional<std::string> clock;
    for (const Word& word : parseWords(wordRows(files.time, lineMode)))
        if (!clock) clock = clockIn(word.text, true);
    if (!clock) return words;

    // The text without them, so that no word of it is read together with the
    // time; the time takes the corner's place as a word of its own line.
    writePng(whitened(prepared, around), files.text);
    words = withoutPictographs(parseWords(wordRows(files.text, pageMode)), prepared);
    Word time;
    time.box = *corner;
    time.block = ownBlock;
    time.text = *clock;
    words.push_back(time);
    return words;
}

std::vector<Message> recognise(const std::string& snapPath, const Picture& snap, const std::vector<Bubble>& bubbles,
                               int upscale, Recognition recognition) {
    std::vector<Picture> pictures;
    std::vector<GrayPicture> prepared;
    for (const Bubble& bubble : bubbles) {
        pictures.push_back(crop(snap, inner(bubble.box)));
        prepared.push_back(prepare(pictures.back(), bubble.fill, upscale));
    }

    PreparedFiles files;
    std::vector<std::vector<Word>> words;
    if (recognition == Recognition::together) {
        const std::string& page = files.add(preparedName(snapPath, "chat"));
        std::vector<Bubble> placed = bubbles;
        for (Bubble& bubble : placed) bubble.box = inner(bubble.box);
        const GrayPicture whole = together(prepared, placed, snap.width, snap.height, upscale);
        writePng(whole, page);
        words = assign(withoutPictographs(parseWords(wordRows(page, pageMode)), whole), bubbles, upscale);
    } else {
        for (size_t i = 0; i < bubbles.size(); ++i) {
            const std::string name = "bubble" + std::to_string(i);
            const std::string path = files.add(preparedName(snapPath, name));
            const PreparedTimeFiles apart{files.add(preparedName(snapPath, name + ".time")),
                                          files.add(preparedName(snapPath, name + ".text"))};
            words.push_back(shrunk(readBubble(prepared[i], path, apart), upscale));
        }
    }

    std::vector<Message> messages;
    for (size_t i = 0; i < bubbles.size(); ++i)
        messages.push_back({bubbles[i], compose(linesOf(words[i]), pictures[i], bubbles[i].fill)});
    return messages;
}

}  // namespace zelko::Layout
