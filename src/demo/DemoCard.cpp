/*
 * Builds the demonstration's card from a style name: demoStyle() gives the three colours, and the
 * constructor paints the background through the palette and colours two labels through style
 * sheets. The stacked labels keep to the card's top left, although the layout runs right to left.
 */
#include "demo/DemoCard.h"

#include <QLabel>
#include <QVBoxLayout>

#include "base/Names.h"

namespace zelko {

namespace {
QColor grey(double level) { return QColor::fromRgbF(level, level, level); }

// Gives "#rrggbb" without the alpha; grey(0.2) becomes #333333.
QString css(const QColor& colour) { return colour.name(QColor::HexRgb); }
}  // namespace

DemoStyle demoStyle(const std::string& name) {
    if (name == Names::DemoStyle::dark) return {grey(0.11), grey(0.92), QColor::fromRgbF(0, 0.36, 0.29)};
    if (name == Names::DemoStyle::grey) return {grey(0.86), grey(0.2), QColor::fromRgbF(0.85, 0.99, 0.83)};
    return {Qt::white, grey(0.2), QColor::fromRgbF(0.85, 0.99, 0.83)};
}

// The line breaks are part of the text, as the label's word wrap is left off.
const char* DemoCard::paragraph() {
    return "תל אביב-יפו היא עיר במחוז תל אביב בישראל.\nהעיר שוכנת על חוף הים התיכון, והיא המרכז\nהכלכלי והתרבותי של המדינה.";
}

const char* DemoCard::message() { return "היי, מה נשמע? נפגשים מחר בשמונה בבית הקפה ליד הים"; }

DemoCard::DemoCard(const std::string& styleName, QWidget* parent) : QWidget(parent) {
    const DemoStyle style = demoStyle(styleName);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, style.background);
    setPalette(colours);
    // Right to left, so the trailing side, where everything lines up, is the left.
    setLayoutDirection(Qt::RightToLeft);

    // Without AlignAbsolute, Qt would mirror AlignLeft to the right in a right-to-left layout.
    const Qt::Alignment trailing = Qt::AlignLeft | Qt::AlignAbsolute;
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(14);
    stack->setAlignment(Qt::AlignTop | trailing);

    // Made without a parent; addWidget() hands the label to the card, which then deletes it.
    auto* text = new QLabel(QString::fromUtf8(paragraph()));
    QFont font = text->font();
    font.setPixelSize(15);
    text->setFont(font);
    text->setAlignment(trailing);
    text->setStyleSheet("color: " + css(style.text) + ";");
    stack->addWidget(text, 0, trailing);

    auto* bubble = new QLabel(QString::fromUtf8(message()));
    font.setPixelSize(14);
    bubble->setFont(font);
    bubble->setStyleSheet("color: " + css(style.text) + "; background: " + css(style.bubble) +
                          "; padding: 10px; border-radius: 8px;");
    stack->addWidget(bubble, 0, trailing);
    // Takes the height left over, so the labels stay together at the top.
    stack->addStretch();
}

}  // namespace zelko
