#include "popup/PopupPanel.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "popup/Style.h"

namespace zelko {

namespace {
// How much of the window colour covers what lies behind a translucent popup.
constexpr double coverage = 0.94;
}

PopupPanel::PopupPanel(bool translucent)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), translucent_(translucent) {
    setAttribute(Qt::WA_TranslucentBackground, translucent);
    setAttribute(Qt::WA_NoSystemBackground, translucent);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle("Zelko");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void PopupPanel::setContent(QWidget* content) { layout()->addWidget(content); }

void PopupPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (onEsc) onEsc();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PopupPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor background = palette().color(QPalette::Window);
    if (translucent_) background.setAlphaF(static_cast<float>(coverage));
    // The separator colour: the text colour, faint.
    QPen border(Style::primary(palette(), 0.1));
    border.setWidthF(1);
    painter.setPen(border);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
}

void PopupPanel::resizeEvent(QResizeEvent* event) {
    if (!translucent_) {
        // Without a compositor the corners outside the card would show the
        // window's own background, so the window takes the card's shape.
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }
    QWidget::resizeEvent(event);
}

}  // namespace zelko
