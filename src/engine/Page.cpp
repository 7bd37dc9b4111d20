#include "Page.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "engine/WordScript.h"

namespace zelko::Engine {

namespace {

bool init(tesseract::TessBaseAPI& api, const char* tessdata, const char* languages) {
    api.SetOutputName("-");
    return api.Init(tessdata, languages, tesseract::OEM_DEFAULT, nullptr, 0, nullptr, nullptr, false) == 0;
}

// A word's text without the direction marks and line ends the engine adds.
std::string plain(const char* utf8) {
    std::string text = utf8 ? utf8 : "";
    for (const std::string_view junk : {"\u200E", "\u200F", "\n", "\r"})
        for (size_t at = text.find(junk); at != std::string::npos; at = text.find(junk, at)) text.erase(at, junk.size());
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    return text;
}

// The reading by one model alone, as one word, of the word's box from
// `first` to `last` (left to right); the model holds the page already.
WordScript::Reading box(tesseract::TessBaseAPI& api, Pix* image, const PageWord& word, int first, int last,
                        std::string& text, bool padFirst = true, bool padLast = true) {
    // A margin of white as the word had on its page, but not so much that a
    // neighbour's letters come in.
    const int margin = std::max(2, word.height / 4);
    const int width = pixGetWidth(image), height = pixGetHeight(image);
    const int left = std::max(0, first - (padFirst ? margin : 0)), top = std::max(0, word.top - margin);
    const int right = std::min(width, last + (padLast ? margin : 0));
    api.SetRectangle(left, top, right - left, std::min(height, word.top + word.height + margin) - top);
    if (api.Recognize(nullptr) < 0) return {"", 0};
    const std::unique_ptr<char[]> utf8(api.GetUTF8Text());
    text = plain(utf8.get());
    return {text, static_cast<float>(api.MeanTextConf())};
}

}  // namespace

PageReader::PageReader(const char* tessdata, const char* languages) {
    loaded_ = init(page_, tessdata, languages);
    if (!loaded_ || std::string_view(languages) != "heb+eng") return;
    hebrew_ = std::make_unique<tesseract::TessBaseAPI>();
    english_ = std::make_unique<tesseract::TessBaseAPI>();
    loaded_ = init(*hebrew_, tessdata, "heb") && init(*english_, tessdata, "eng");
    // The agent hands over black text on white, light-on-dark snaps turned
    // over already, so a word the recogniser is unsure of is not worth its
    // second try on the word turned over, which costs as much as the first.
    for (tesseract::TessBaseAPI* api : {hebrew_.get(), english_.get()})
        loaded_ = loaded_ && api->SetVariable("tessedit_do_invert", "0");
}

std::vector<PageWord> PageReader::recognised() {
    std::vector<PageWord> words;
    const std::unique_ptr<tesseract::ResultIterator> it(page_.GetIterator());
    if (!it) return words;
    int block = 0, paragraph = 0, line = 0, word = 0;
    for (; !it->Empty(tesseract::RIL_BLOCK); it->Next(tesseract::RIL_WORD)) {
        if (it->Empty(tesseract::RIL_WORD)) continue;
        if (it->IsAtBeginningOf(tesseract::RIL_BLOCK)) ++block, paragraph = 0, line = 0, word = 0;
        if (it->IsAtBeginningOf(tesseract::RIL_PARA)) ++paragraph, line = 0, word = 0;
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) ++line, word = 0;
        ++word;
        PageWord found{block, paragraph, line, word, 0, 0, 0, 0, 0, {}, -1, -1};
        int right = 0, bottom = 0;
        it->BoundingBox(tesseract::RIL_WORD, &found.left, &found.top, &right, &bottom);
        found.width = right - found.left;
        found.height = bottom - found.top;
        found.confidence = it->Confidence(tesseract::RIL_WORD);
        tesseract::ResultIterator symbols(*it);
        do {
            const std::unique_ptr<char[]> symbol(symbols.GetUTF8Text(tesseract::RIL_SYMBOL));
            if (!symbol || (std::string_view(symbol.get()) != "-" && std::string_view(symbol.get()) != "\u05BE")) continue;
            int top = 0, bottom = 0;
            symbols.BoundingBox(tesseract::RIL_SYMBOL, &found.hyphenLeft, &top, &found.hyphenRight, &bottom);
        } while (!symbols.IsAtFinalElement(tesseract::RIL_WORD, tesseract::RIL_SYMBOL) && symbols.Next(tesseract::RIL_SYMBOL));
        const std::unique_ptr<char[]> utf8(it->GetUTF8Text(tesseract::RIL_WORD));
        found.text = plain(utf8.get());
        if (!found.text.empty()) words.push_back(std::move(found));
    }
    return words;
}

void PageReader::readAgain(std::vector<PageWord>& words, Pix* image) {
    if (!hebrew_ || !english_) return;
    // The page's script: where Hebrew letters are the most, a Latin reading
    // must be surer of itself than a Hebrew one.
    int hebrew = 0, latin = 0;
    for (const PageWord& word : words) {
        const WordScript::Letters letters = WordScript::lettersOf(word.text);
        hebrew += letters.hebrew, latin += letters.latin;
    }
    const bool hebrewText = hebrew >= latin && hebrew > 0;
    // Each model takes the page once, when it has its first word to read,
    // and then only moves its rectangle from word to word.
    bool hebrewHasPage = false, englishHasPage = false;
    const auto model = [&](bool hebrewModel) -> tesseract::TessBaseAPI& {
        tesseract::TessBaseAPI& api = hebrewModel ? *hebrew_ : *english_;
        bool& hasPage = hebrewModel ? hebrewHasPage : englishHasPage;
        if (!hasPage) {
            api.SetImage(image);
            api.SetPageSegMode(tesseract::PSM_SINGLE_WORD);
            hasPage = true;
        }
        return api;
    };
    for (PageWord& word : words) {
        const WordScript::Reading first{word.text, word.confidence};
        // A Hebrew prefix on a Latin word ("ב-Zoom"), which neither model
        // reads whole: each reads its own side of the hyphen, the prefix
        // standing at the right. Either model may have read the word.
        const WordScript::Letters letters = WordScript::lettersOf(word.text);
        if (word.hyphenLeft > word.left && word.hyphenRight < word.left + word.width && letters.hebrew + letters.latin >= 3) {
            std::string prefix, rest;
            // Cut at the hyphen without a margin, which would take it in.
            const WordScript::Reading hebrew =
                box(model(true), image, word, word.hyphenRight + 1, word.left + word.width, prefix, false, true);
            const WordScript::Reading latin = box(model(false), image, word, word.left, word.hyphenLeft - 1, rest, true, false);
            const auto trimmed = [](std::string text) {
                while (!text.empty() && text.back() == '-') text.pop_back();
                while (!text.empty() && text.front() == '-') text.erase(0, 1);
                return text;
            };
            prefix = trimmed(prefix), rest = trimmed(rest);
            if (WordScript::prefixed({prefix, hebrew.confidence}, {rest, latin.confidence})) {
                word.text = prefix + "-" + WordScript::latinWord(rest);
                word.confidence = std::min(hebrew.confidence, latin.confidence);
                continue;
            }
        }
        if (!WordScript::worthSecondLook(first, hebrewText)) continue;
        tesseract::TessBaseAPI& other = model(letters.latin > letters.hebrew);
        std::string text;
        const WordScript::Reading second = box(other, image, word, word.left, word.left + word.width, text);
        const bool wins = WordScript::otherWins(first, second, hebrewText);
        if (!wins) continue;
        word.text = text;
        word.confidence = second.confidence;
    }
    for (tesseract::TessBaseAPI* api : {hebrew_.get(), english_.get()}) {
        api->Clear();
        api->ClearAdaptiveClassifier();
    }
}

std::optional<std::vector<PageWord>> PageReader::read(const std::string& path, int pageMode) {
    page_.SetPageSegMode(static_cast<tesseract::PageSegMode>(pageMode));
    Pix* image = pixRead(path.c_str());
    if (!image) return std::nullopt;
    page_.SetInputName(path.c_str());
    page_.SetImage(image);
    std::optional<std::vector<PageWord>> words;
    if (page_.Recognize(nullptr) >= 0) {
        words = recognised();
        readAgain(*words, image);
        for (auto line = words->begin(); line != words->end();) {
            auto end = line;
            while (end != words->end() && end->block == line->block && end->paragraph == line->paragraph &&
                   end->line == line->line)
                ++end;
            std::vector<PageWord> ordered(line, end);
            WordScript::readingOrder(ordered);
            int number = 0;
            for (PageWord& word : ordered) word.word = ++number;
            line = std::copy(ordered.begin(), ordered.end(), line);
            continue;
            line = end;
        }
    }
    // The next page must not see anything of this one: one stock command
    // reads one page with a fresh engine.
    page_.Clear();
    page_.ClearAdaptiveClassifier();
    pixDestroy(&image);
    return words;
}

void PageReader::end() {
    page_.End();
    if (hebrew_) hebrew_->End();
    if (english_) english_->End();
}

std::string text(const std::vector<PageWord>& words) {
    std::string result;
    for (size_t i = 0; i < words.size(); ++i) {
        const PageWord& word = words[i];
        if (i > 0) {
            const PageWord& before = words[i - 1];
            if (word.block != before.block || word.paragraph != before.paragraph) result += "\n\n";
            else if (word.line != before.line) result += "\n";
            else result += " ";
        }
        result += word.text;
    }
    if (!result.empty()) result += "\n";
    return result;
}

std::string rows(const std::vector<PageWord>& words) {
    std::string result;
    char numbers[160];
    for (const PageWord& word : words) {
        std::snprintf(numbers, sizeof numbers, "5\t1\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%.6f\t", word.block, word.paragraph,
                      word.line, word.word, word.left, word.top, word.width, word.height, word.confidence);
        result.append(numbers).append(word.text).append("\n");
    }
    return result;
}

}  // namespace zelko::Engine
