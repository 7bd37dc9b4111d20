// The smallest tray program Qt makes: an icon with a tooltip and a menu of
// four entries, doing nothing until asked. bench/agent_bench.py measures its
// idle cost the same way as the agent's, as the floor any Qt tray agent
// starts from. It prints "ready" once the icon is up, so that the measuring
// script knows when start-up is over.
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QPixmap picture(44, 44);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QGuiApplication::palette().color(QPalette::WindowText));
        painter.drawEllipse(4, 4, 36, 30);
    }

    QMenu menu;
    menu.addAction("Translate an area");
    menu.addAction("Set your OpenAI key…");
    menu.addAction("Open at login")->setCheckable(true);
    menu.addSeparator();
    QObject::connect(menu.addAction("Quit"), &QAction::triggered, &application, &QCoreApplication::quit);

    QSystemTrayIcon icon{QIcon(picture)};
    icon.setToolTip("idle tray");
    icon.setContextMenu(&menu);
    icon.show();
    QTimer::singleShot(0, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    return application.exec();
}
