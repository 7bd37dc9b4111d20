/*
 * Turns a reading into printed text and two PNG files, using the popup's own view without showing
 * it. run() checks the output folders, calls the reader on a detached thread and queues the result
 * back to the application object's thread, where show() does the drawing. For each scheme show()
 * passes one shared model through render(), draw() and png(), then writes the bytes. Errors travel
 * up as exceptions and become a printed line and finish(false) in run().
 */
#include "popup/Preview.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QLayout>
#include <QMetaObject>
#include <QPainter>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "base/Fail.h"
#include "base/OutputFile.h"
#include "popup/PopupView.h"
#include "base/Clock.h"

namespace zelko::Preview {

namespace {
constexpr int width = 420;
constexpr double scale = 2;

void printError(std::ostream& out, const std::string& cause) { out << "error: " << cause << "\n" << std::flush; }
}  // namespace

std::string summary(const Reading& reading, double seconds) {
    std::string text = Clock::seconds(std::chrono::duration<double>(seconds)) + ", kind " + reading.kind + "\n";
    for (const Reading::Item& item : reading.items)
        text += "  [" + (item.mine ? std::string("me") : item.sender) + "] " + item.time + " | " + item.english + "\n";
    return text;
}

std::string darkPath(const std::string& output) {
    const std::string from = ".png";
    const std::string to = "-dark.png";
    std::string result;
    // Marks the first input character not yet copied. The search resumes there, so inserted text
    // is never scanned again: "a.png.png" gives "a-dark.png-dark.png".
    size_t at = 0;
    for (size_t found = output.find(from); found != std::string::npos; found = output.find(from, at)) {
        result.append(output, at, found - at).append(to);
        at = found + from.size();
    }
    return result.append(output, at, std::string::npos);
}

std::shared_ptr<PopupModel> model(const Reading& reading, bool showOriginal) {
    auto result = std::make_shared<PopupModel>();
    result->setReading(reading);
    result->setPhase(PopupModel::Phase::done);
    result->setShowOriginal(showOriginal);
    return result;
}

QImage render(const std::shared_ptr<PopupModel>& model, Style::Scheme scheme) {
    // A measuring view puts the messages straight into the column, so the image holds all of them
    // and not just a scrolled part.
    PopupView view(model, width, true);
    return draw(view, scheme);
}

QImage draw(PopupView& view, Style::Scheme scheme) {
    const QPalette palette = Style::palette(scheme);
    view.setPalette(palette);
    const int height = view.naturalHeight();
    view.resize(view.width(), height);
    // Places the children for the new size now, since a view that is not on screen gets no layout
    // pass from being shown.
    view.layout()->activate();

    // The image is sized in pixels: a view 420 wide and 300 high needs 840 by 600. The device
    // pixel ratio set below lets the painter keep working in points.
    QImage image(static_cast<int>(view.width() * scale), static_cast<int>(height * scale), QImage::Format_RGB32);
    if (image.isNull()) return image;
    image.setDevicePixelRatio(scale);
    image.fill(palette.color(QPalette::Window));
    QPainter painter(&image);
    if (!painter.isActive()) return {};
    // DrawChildren leaves out the view's own background, so the fill above supplies it.
    view.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QByteArray png(const QImage& image) {
    QByteArray bytes;
    if (image.isNull()) return bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return {};
    return bytes;
}

void show(const Reading& reading, double seconds, const std::string& output, bool showOriginal, std::ostream& out) {
    out << summary(reading, seconds) << std::flush;
    const auto shown = model(reading, showOriginal);
    for (Style::Scheme scheme : {Style::Scheme::light, Style::Scheme::dark}) {
        const std::string path = scheme == Style::Scheme::light ? output : darkPath(output);
        const QByteArray bytes = png(render(shown, scheme));
        // png() returns no bytes for a null image or a failed encoding, so this one check covers
        // both.
        if (bytes.isEmpty()) throw Fail("cannot draw " + path);
        OutputFile::write(path, {bytes.constData(), static_cast<size_t>(bytes.size())});
    }
}

void run(Reader reader, const std::string& input, const std::string& output, bool showOriginal, std::ostream& out,
         std::function<void(bool succeeded)> finish) {
    // Checked before the reader starts, so an unusable folder is reported without waiting for a
    // reading. On this path finish runs before run() returns.
    try {
        OutputFile::checkFolder(output);
        OutputFile::checkFolder(darkPath(output));
    } catch (const std::exception& failure) {
        printError(out, localizedDescription(failure));
        return finish(false);
    }
    const auto start = std::chrono::steady_clock::now();
    // The pipeline blocks on the network and the OCR engine, so it runs on a
    // thread of its own; drawing happens back on the main thread.
    std::thread([reader = std::move(reader), input, output, showOriginal, &out, finish = std::move(finish), start] {
        // Stays empty when the reader throws, which is how the queued call tells failure from
        // success.
        std::optional<Reading> reading;
        std::string error;
        try {
            reading = reader(input);
        } catch (const std::exception& failure) {
            error = localizedDescription(failure);
        } catch (...) {
            error = localizedDescription(std::current_exception());
        }
        // Taken before queueing, so the time covers the reader but not the drawing.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The call needs a running event loop, and out, captured by reference, must outlive it.
        QMetaObject::invokeMethod(
            qApp,
            [reading = std::move(reading), error, seconds, output, showOriginal, &out, finish] {
                if (!reading) {
                    printError(out, error);
                    return finish(false);
                }
                try {
                    show(*reading, seconds, output, showOriginal, out);
                } catch (const std::exception& failure) {
                    printError(out, localizedDescription(failure));
                    return finish(false);
                }
                // Outside the try block, so an exception from finish cannot make it run a second
                // time.
                finish(true);
            },
            Qt::QueuedConnection);
    }).detach();
}

}  // namespace zelko::Preview
