// Writes the image targets' seed snaps into the folder given as the only
// argument: small images in the formats and colour layouts a snap may come
// in, made here so that no binary files live in the repository.
#include <cstdio>
#include <string>
#include <vector>

#include <vips/vips8>

#include "vips/Vips.h"

using vips::VImage;

namespace {

// A 24 × 16 gradient with a dark bar across it, so that thresholding has
// both ink and paper to find.
VImage pattern(int bands) {
    VImage ramp = VImage::xyz(24, 16)[0] * 10;
    VImage bar = (VImage::xyz(24, 16)[1] > 6) & (VImage::xyz(24, 16)[1] < 10);
    VImage gray = bar.ifthenelse(20, ramp).cast(VIPS_FORMAT_UCHAR);
    if (bands == 1) return gray.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
    std::vector<VImage> channels(static_cast<size_t>(bands), gray);
    channels[0] = (gray + 40).cast(VIPS_FORMAT_UCHAR);
    return VImage::bandjoin(channels).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    zelko::Vips::start();
    const std::string folder = argv[1];
    const auto save = [&](const VImage& image, const std::string& name, vips::VOption* options = nullptr) {
        image.write_to_file((folder + "/" + name).c_str(), options);
    };

    save(pattern(1), "gray.png");
    save(pattern(3), "rgb.png", VImage::option()->set("compression", 9));
    // Alpha: the left half transparent, which the readers flatten onto white.
    VImage rgb = pattern(3);
    VImage alpha = (VImage::xyz(24, 16)[0] > 11).ifthenelse(255, 0).cast(VIPS_FORMAT_UCHAR);
    save(rgb.bandjoin(alpha), "rgba.png");
    save(pattern(1).bandjoin(alpha), "gray-alpha.png");
    // Sixteen bits a sample, where white is 65535.
    save(pattern(3).colourspace(VIPS_INTERPRETATION_RGB16), "deep.png");
    save(pattern(1).colourspace(VIPS_INTERPRETATION_GREY16), "deep-gray.png");
    save(pattern(3), "palette.png", VImage::option()->set("palette", true)->set("bitdepth", 4));
    // Light text on a dark background, which thresholding inverts first.
    save((255 - pattern(1)).cast(VIPS_FORMAT_UCHAR), "dark.png");
    save(VImage::black(1, 1).cast(VIPS_FORMAT_UCHAR), "dot.png");
    save(pattern(3), "photo.jpg", VImage::option()->set("Q", 50));
    save(pattern(1), "gray.jpg", VImage::option()->set("Q", 50));
    save(pattern(3), "picture.webp", VImage::option()->set("Q", 50));
    save(pattern(3), "picture.gif");
    save(pattern(3), "picture.tif", VImage::option()->set("compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE));
    vips_shutdown();
    return 0;
}
