#include "popup/PopupPanel.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zelko {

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
    // Opaque, the border included: text over a card that let the desktop
    // through would be read against whatever lies behind the popup.
    QColor background = palette().color(QPalette::Window);
    background.setAlpha(255);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // The separator colour: the text colour, faint, mixed into the card.
    const QColor text = palette().color(QPalette::WindowText);
    const auto faint = [](float card, float ink) { return card + (ink - card) * 0.1f; };
    const QColor border = QColor::fromRgbF(faint(background.redF(), text.redF()),
                                           faint(background.greenF(), text.greenF()),
                                           faint(background.blueF(), text.blueF()));
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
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
