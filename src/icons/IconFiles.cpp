// Writes the icon theme's files at build time, from the shapes the tray icon
// is drawn with: the application's icon as SVG and as PNG in each size, and
// the symbolic icon that desktops recolour for their panels.
// Usage: zelko_icon_files ICONS-FOLDER APPLICATION-ID
// (ICONS-FOLDER is the hicolor theme's folder: .../share/icons/hicolor).
#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>

#include "icons/Icon.h"

namespace {
// The sizes the hicolor theme lists for applications, up to what software
// centres show.
constexpr int sizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

bool writeText(const QString& path, const QString& text) {
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(text.toUtf8()) >= 0 && file.flush();
}

bool writeImage(const QString& path, const QImage& image) {
    return QDir().mkpath(QFileInfo(path).path()) && image.save(path, "PNG");
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zelko_icon_files ICONS-FOLDER APPLICATION-ID\n");
        return 2;
    }
    // Fonts need an application, not a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    bool written = writeText(folder + "/scalable/apps/" + name + ".svg", zelko::Icon::applicationSvg()) &&
                   writeText(folder + "/scalable/apps/" + zelko::Icon::symbolicName + ".svg",
                             zelko::Icon::symbolicSvg());
    for (int side : sizes) {
        const QString size = QString::number(side);
        written = written &&
                  writeImage(folder + "/" + size + "x" + size + "/apps/" + name + ".png", zelko::Icon::application(side));
    }
    if (!written) {
        std::fprintf(stderr, "zelko_icon_files: cannot write the icons in %s\n", argv[1]);
        return 1;
    }
    return 0;
}
