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

// Turns the input image into a Reading, or throws; it reads a private
// working copy of its own, never the user's file itself.
using Reader = std::function<Reading(const std::string& input)>;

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
// the dark one to its dark path. Throws Fail naming the file and the cause
// when a rendering cannot be drawn or written.
void show(const Reading& reading, double seconds, const std::string& output, bool showOriginal, std::ostream& out);

// The mode: the output's folder checked, the reading on a worker thread,
// then, back on the main thread, show(); a failure of any step prints
// "error: " and its cause. finish runs last, in every case, told whether all
// went well. Returns at once.
void run(Reader reader, const std::string& input, const std::string& output, bool showOriginal, std::ostream& out,
         std::function<void(bool succeeded)> finish);

}  // namespace zelko::Preview
