// A window for checking the Wayland test session from the inside. It fills
// its output with one flat colour (so that a screenshot of the session can be
// recognised) and reports on standard output, a line each, what reaches it:
//   ready PLATFORM WIDTHxHEIGHT    once it has been drawn
//   press X Y BUTTON, move X Y BUTTONS, release X Y BUTTON
//                                  window-local points; BUTTON is left or
//                                  right, BUTTONS is left or none
//   key TEXT                       the text of a key, or its name when the
//                                  key has no text (Escape, ...)
//   menu ACTION, tray activated    with --tray: its tray icon's menu item,
//                                  or a click on the icon itself
// With --screen NAME it fills that output (Qt's screen name is the output's
// name, HEADLESS-2 for instance) rather than the first one.
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace {

void report(const QString &line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString buttonName(Qt::MouseButton button) {
    return button == Qt::LeftButton ? QStringLiteral("left") : button == Qt::RightButton ? QStringLiteral("right")
                                                                                         : QStringLiteral("other");
}

QString point(const QPointF &at) { return QString::number(at.x()) + ' ' + QString::number(at.y()); }

class Window : public QWidget {
public:
    Window() {
        setWindowTitle(QStringLiteral("Zelko session check"));
        // Moves are wanted without a button held too: a test can see where
        // the pointer is before it presses.
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter(this).fillRect(rect(), QColor(255, 0, 255));
        if (!drawn_) {
            drawn_ = true;
            report(QStringLiteral("ready %1 %2x%3")
                       .arg(QGuiApplication::platformName())
                       .arg(width())
                       .arg(height()));
        }
    }
    void mousePressEvent(QMouseEvent *event) override {
        report("press " + point(event->position()) + ' ' + buttonName(event->button()));
    }
    void mouseMoveEvent(QMouseEvent *event) override {
        report("move " + point(event->position()) + ' ' +
               (event->buttons() & Qt::LeftButton ? QStringLiteral("left") : QStringLiteral("none")));
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        report("release " + point(event->position()) + ' ' + buttonName(event->button()));
    }
    void keyPressEvent(QKeyEvent *event) override {
        const QString text = event->text();
        if (!text.isEmpty() && text.at(0).isPrint())
            report("key " + text);
        else if (event->key() < Qt::Key_Shift || event->key() > Qt::Key_Alt)
            report("key " + QKeySequence(event->keyCombination()).toString());
    }

private:
    bool drawn_ = false;
};

}  // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    Window window;
    const QStringList arguments = app.arguments();
    const qsizetype screenAt = arguments.indexOf(QStringLiteral("--screen"));
    if (screenAt > 0 && screenAt + 1 < arguments.size()) {
        // A full-screen window goes to the output of its screen, whichever
        // output has the focus. QWidget::setScreen before the window exists
        // is forgotten on Wayland: the screen is set on the made window.
        QScreen *wanted = nullptr;
        for (QScreen *screen : QGuiApplication::screens())
            if (screen->name() == arguments.at(screenAt + 1))
                wanted = screen;
        if (!wanted) {
            report("no screen " + arguments.at(screenAt + 1));
            return 1;
        }
        window.winId();
        window.windowHandle()->setScreen(wanted);
    }
    window.showFullScreen();

    QSystemTrayIcon *tray = nullptr;
    QMenu menu;
    if (arguments.contains(QStringLiteral("--tray"))) {
        QPixmap icon(22, 22);
        icon.fill(QColor(255, 0, 255));
        tray = new QSystemTrayIcon(QIcon(icon), &app);
        QAction *smoke = menu.addAction(QStringLiteral("Smoke"));
        QObject::connect(smoke, &QAction::triggered, [] { report(QStringLiteral("menu Smoke")); });
        tray->setContextMenu(&menu);
        QObject::connect(tray, &QSystemTrayIcon::activated, [](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                report(QStringLiteral("tray activated"));
        });
        tray->show();
    }
    return app.exec();
}
