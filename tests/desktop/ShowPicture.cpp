// Shows a picture file at its own size, without a frame, with its top left
// at X, Y on the screen, and prints "ready" once it has been drawn, so that
// a test can snap what is on the screen. Ends when its standard input
// closes or it is killed.
// Usage: show_picture PICTURE X Y
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: show_picture PICTURE X Y\n");
        return 2;
    }
    const QPixmap picture(QString::fromLocal8Bit(argv[1]));
    if (picture.isNull()) {
        std::fprintf(stderr, "show_picture: cannot read %s\n", argv[1]);
        return 1;
    }
    QLabel label;
    label.setPixmap(picture);
    // Outside the window manager's care: no frame, no moving it elsewhere.
    label.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint);
    label.setContentsMargins(0, 0, 0, 0);
    label.setFixedSize(picture.size());
    label.move(std::atoi(argv[2]), std::atoi(argv[3]));
    label.show();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0) application.quit();
    });
    // Ready once the window is on the screen and has been drawn there.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &application, [&] {
        if (!label.windowHandle() || !label.windowHandle()->isExposed()) return;
        poll.stop();
        label.repaint();
        std::puts("ready");
        std::fflush(stdout);
    });
    poll.start(20);
    return application.exec();
}
