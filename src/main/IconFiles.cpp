// Writes the icon theme's symbolic icon at build time, from the shapes the
// tray icon is drawn with. Usage: zelko_icon_files OUTPUT.svg
#include <QFile>
#include <QGuiApplication>

#include <cstdio>

#include "main/Icon.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zelko_icon_files OUTPUT.svg\n");
        return 2;
    }
    // Fonts need an application, not a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(zelko::Icon::symbolicSvg().toUtf8()) < 0 || !file.flush()) {
        std::fprintf(stderr, "zelko_icon_files: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
