/*
 * Turns a bubble's colours into dark ink on white, enlarges and thresholds it, and lays out or
 * saves the result. prepare starts from inkOnWhite, which grades each pixel by its distance from
 * the fill and then blanks what a flood from the border reaches; enlarging comes next and the
 * threshold last, so it sees the smooth edges of the cubic resize. together copies prepared
 * pictures onto one page at the same scale, and writePng encodes in memory before PrivateFile
 * stores the bytes.
 */
#include "layout/Prepare.h"

#include <algorithm>

#include <vips/vips8>

#include "base/Fail.h"
#include "ocr/OCR.h"
#include "base/PrivateFile.h"
#include "vips/Vips.h"

namespace zelko::Layout {

namespace {

// Pixels this close to the fill are fill, however the JPEG coder moved them.
constexpr int fillTolerance = 24;

}  // namespace

GrayPicture inkOnWhite(const Picture& bubble, const Colour& fill) {
    GrayPicture ink{bubble.width, bubble.height, {}};
    ink.pixels.resize(static_cast<size_t>(bubble.width) * bubble.height);
    for (int y = 0; y < bubble.height; ++y) {
        for (int x = 0; x < bubble.width; ++x) {
            // The blend of the fill with the background at the outline, and
            // JPEG noise, stay white; real strokes differ by a hundred or more.
            const int distance = std::max(0, difference(bubble.at(x, y), fill) - fillTolerance);
            // The distance past the tolerance counts double: a difference of 24 or less gives 255,
            // one of 60 gives 255 - 2 × 36 = 183, and 152 or more gives 0.
            ink.pixels[static_cast<size_t>(y) * bubble.width + x] = static_cast<uint8_t>(255 - std::min(255, 2 * distance));
        }
    }
    // The background in the rounded corners (and the bubble's blended edge)
    // is reached from the border through pixels that are not fill; text keeps
    // its padding from the border, so none of it is reached.
    std::vector<uint8_t> outside(ink.pixels.size(), 0);
    std::vector<int> pending;
    // Marks a pixel as it is pushed, not as it is popped, so none is pushed twice. Fill pixels are
    // refused, which is what stops the flood at the bubble's body.
    const auto reach = [&](int x, int y) {
        const size_t at = static_cast<size_t>(y) * bubble.width + x;
        if (outside[at] || difference(bubble.at(x, y), fill) <= fillTolerance) return;
        outside[at] = 1;
        pending.push_back(static_cast<int>(at));
    };
    // All four edges are seeds, since the fill may cut one corner's background off from the
    // others.
    for (int x = 0; x < bubble.width; ++x) reach(x, 0), reach(x, bubble.height - 1);
    for (int y = 0; y < bubble.height; ++y) reach(0, y), reach(bubble.width - 1, y);
    while (!pending.empty()) {
        const int at = pending.back();
        pending.pop_back();
        ink.pixels[static_cast<size_t>(at)] = 255;
        const int x = at % bubble.width, y = at / bubble.width;
        // Only the four direct neighbours: a diagonal step could slip between two fill pixels that
        // touch at a corner.
        if (x > 0) reach(x - 1, y);
        if (x + 1 < bubble.width) reach(x + 1, y);
        if (y > 0) reach(x, y - 1);
        if (y + 1 < bubble.height) reach(x, y + 1);
    }
    return ink;
}

GrayPicture prepare(const Picture& bubble, const Colour& fill, int upscale) {
    GrayPicture gray = inkOnWhite(bubble, fill);
    if (gray.width == 0 || gray.height == 0) return gray;
    if (upscale > 1) {
        using vips::VImage;
        Vips::start();
        // libvips neither copies this memory nor computes the resize yet, so gray must stay as it
        // is until write_to_memory has run; it is replaced only after that.
        const VImage image = VImage::new_from_memory(gray.pixels.data(), gray.pixels.size(), gray.width, gray.height, 1,
                                                     VIPS_FORMAT_UCHAR)
                                 .resize(upscale, VImage::option()->set("kernel", VIPS_KERNEL_CUBIC));
        size_t size = 0;
        void* pixels = image.write_to_memory(&size);
        GrayPicture larger{image.width(), image.height(), {}};
        larger.pixels.assign(static_cast<uint8_t*>(pixels), static_cast<uint8_t*>(pixels) + size);
        g_free(pixels);
        gray = std::move(larger);
    }
    gray.pixels = OCR::threshold(gray.pixels, gray.width, gray.height, upscale);
    return gray;
}

GrayPicture together(const std::vector<GrayPicture>& prepared, const std::vector<Bubble>& bubbles, int width,
                     int height, int upscale) {
    GrayPicture page{width * upscale, height * upscale, {}};
    page.pixels.assign(static_cast<size_t>(page.width) * page.height, 255);
    // Picture and bubble are paired by index, and the shorter list ends the loop. Where two parts
    // overlap the later one wins, its white included.
    for (size_t i = 0; i < prepared.size() && i < bubbles.size(); ++i) {
        const GrayPicture& part = prepared[i];
        const int left = bubbles[i].box.left * upscale, top = bubbles[i].box.top * upscale;
        for (int y = 0; y < part.height && top + y < page.height; ++y) {
            const int columns = std::min(part.width, page.width - left);
            if (columns <= 0 || top + y < 0) continue;
            std::copy_n(&part.pixels[static_cast<size_t>(y) * part.width], columns,
                        &page.pixels[static_cast<size_t>(top + y) * page.width + left]);
        }
    }
    return page;
}

void writePng(const GrayPicture& picture, const std::string& path) {
    using vips::VImage;
    Vips::start();
    void* buffer = nullptr;
    size_t size = 0;
    try {
        VImage::new_from_memory(const_cast<uint8_t*>(picture.pixels.data()), picture.pixels.size(), picture.width,
                                picture.height, 1, VIPS_FORMAT_UCHAR)
            .write_to_buffer(".png", &buffer, &size);
    } catch (const vips::VError&) {
        vips_error_clear();
        throw Fail("Could not prepare the snap");
    }
    // The encoded buffer is the caller's to free. Its bytes are copied and it is released before
    // PrivateFile::write, which may throw.
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
    g_free(buffer);
    PrivateFile::write(path, bytes);
}

}  // namespace zelko::Layout
