/*
 * A timer that runs between the show and hide events advances one step index twelve times a turn,
 * and painting derives each spoke's opacity from that index alone.
 */
#include "popup/Spinner.h"

#include <QPainter>

#include "popup/Style.h"

namespace zelko {

namespace {
constexpr int spokes = 12;
}

Spinner::Spinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(16, 16);
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % spokes;
        update();
    });
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const double radius = width() / 2.0;
    for (int spoke = 0; spoke < spokes; ++spoke) {
        // The spoke at the current step is darkest; the ones behind it fade.
        const int age = (step_ - spoke + spokes) % spokes;
        // Dividing by spokes - 1 makes the oldest spoke land exactly on a quarter opacity: with
        // step_ at 2, spoke 2 has age 0 and opacity 1.0, spoke 3 has age 11 and opacity 0.25.
        QPen pen(Style::primary(palette(), 1.0 - 0.75 * age / (spokes - 1)));
        pen.setWidthF(radius * 0.22);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.save();
        painter.rotate(360.0 * spoke / spokes);
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.85));
        painter.restore();
    }
}

void Spinner::showEvent(QShowEvent* event) {
    timer_.start();
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent* event) {
    timer_.stop();
    QWidget::hideEvent(event);
}

}  // namespace zelko
