#pragma once
// The --preview mode: reads a saved image through the reading pipeline,
// prints what it found, and draws the done popup in light and in dark
// appearance into two PNG files, without any window.
#include <QImage>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "reading/Reading.h"
#include "popup/PopupModel.h"
#include "popup/Style.h"

namespace zelko {
class PopupView;
}

namespace zelko::Preview {

// Turns the working copy of the image into a Reading, or throws.
using Reader = std::function<Reading(const std::string& png)>;

// "preview-in.png" in the temporary directory.
std::string workingCopyPath();
// Replaces the working copy with a copy of the input; failures are ignored,
// a missing input simply leaves no working copy.
void makeWorkingCopy(const std::string& input);

// The printed lines: the seconds and the kind ("3.41s, kind chat"), then
// "  [sender] time | english" per item, with "me" for the user's own.
std::string summary(const Reading& reading, double seconds);
// The dark rendering's path: every ".png" becomes "-dark.png".
std::string darkPath(const std::string& output);

// A done model holding the reading, with no popup behind it.
std::shared_ptr<PopupModel> model(const Reading& reading, bool showOriginal);
// The whole content, 420 points wide at two pixels per point, on the
// appearance's flat grey; a null image when it cannot be drawn.
QImage render(const std::shared_ptr<PopupModel>& model, Style::Scheme scheme);
// The same for a view of any kind: it takes the appearance's palette and its
// natural height, then is drawn at two pixels per point.
QImage draw(PopupView& view, Style::Scheme scheme);
// PNG bytes; empty when the image cannot be encoded.
QByteArray png(const QImage& image);

// Prints the summary and writes the light rendering to the output path and
// the dark one to its dark path. A variant that cannot be drawn or written
// is skipped without a word.
void show(const Reading& reading, double seconds, const std::string& output, bool showOriginal, std::ostream& out);

// The mode: the working copy, the reading on a worker thread, then, back on
// the main thread, the error line or show(); finish runs last, in every case.
// Returns at once.
void run(Reader reader, const std::string& input, const std::string& output, bool showOriginal, std::ostream& out,
         std::function<void()> finish);

}  // namespace zelko::Preview
