/*
 * Draws and selects one block of text through a single QTextLayout that is laid out again whenever
 * a different width is asked for. Measuring once without wrapping gives the natural width and
 * height, which answer the size queries for wide columns; narrower ones go through layOut() and a
 * small cache. Painting and mouse hits lay out at the real width first, since a height query may
 * have left the layout at another. Selection is a pair of positions in the layout's text, from
 * which copying and the primary selection are served.
 */
#include "popup/Text.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

#include "popup/Style.h"

namespace zelko {

namespace {
// QTextLayout ends a line at U+2028, not at a line feed.
QString forLayout(QString text) {
    // Pairs go first, or the carriage return of each would stay in the text. This shortens the
    // text, so positions are counted in layout_.text(), not in text_.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar('\n'), QChar::LineSeparator);
    return text;
}

QTextOption option(Text::Edge edge) {
    QTextOption result;
    result.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Without AlignAbsolute, Qt swaps left and right for text that runs right to left, and the
    // block would leave its edge.
    result.setAlignment((edge == Text::Edge::right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute);
    return result;
}

// Wide enough that only line breaks in the text end a line.
constexpr double unbounded = 1e6;
}  // namespace

Text::Text(const std::string& text, const QFont& font, Edge edge, QWidget* parent)
    : QWidget(parent), text_(QString::fromStdString(text)), edge_(edge) {
    layout_.setText(forLayout(text_));
    layout_.setFont(font);
    layout_.setTextOption(option(edge));
    setFont(font);
    setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    measure();
}

// Must run after every change of the layout's font, since the natural size and the cached heights
// depend on it. Resetting laidOutWidth_ forces a new layout even when the last one was made at
// this same width.
void Text::measure() {
    laidOutWidth_ = -1;
    heights_.clear();
    layOut(unbounded);
    naturalWidth_ = 0;
    for (int index = 0; index < layout_.lineCount(); ++index)
        naturalWidth_ = std::max(naturalWidth_, layout_.lineAt(index).naturalTextWidth());
    firstAscent_ = layout_.lineCount() > 0 ? layout_.lineAt(0).ascent() : QFontMetricsF(font()).ascent();
    // At its natural width and wider the text breaks only where it has line
    // breaks, as it just did: those heights are known without a layout.
    unbrokenHeight_ = static_cast<int>(std::ceil(height_));
}

void Text::setColour(const QColor& colour) {
    colour_ = colour;
    update();
}

void Text::setOpacity(double opacity) {
    opacity_ = opacity;
    update();
}

// Const because the size queries need it, yet it changes the shared layout: afterwards the lines
// are those of this width until the next call. A repeated width costs nothing. Widths below 1, as
// from margins wider than the widget, are raised to 1.
double Text::layOut(double width) const {
    width = std::max(width, 1.0);
    if (width == laidOutWidth_) return height_;
    double y = 0;
    layout_.beginLayout();
    for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
        // Set before the height is read, so that the font's line spacing counts in the total.
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout_.endLayout();
    laidOutWidth_ = width;
    height_ = y;
    return y;
}

QSize Text::sizeHint() const {
    const QMargins margins = contentsMargins();
    // The extra pixel matches the test in heightForWidth(): a natural width of 100.2 gives 102
    // plus margins, and an inner width of 102 takes the unbroken height.
    const int width = static_cast<int>(std::ceil(naturalWidth_)) + 1 + margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

QSize Text::minimumSizeHint() const {
    // About one wide character: the text wraps anywhere, so a narrower
    // column only makes it taller.
    const QMargins margins = contentsMargins();
    const QFontMetricsF metrics(font());
    const double width = std::min(std::ceil(naturalWidth_) + 1, std::ceil(metrics.height()));
    return {static_cast<int>(width) + margins.left() + margins.right(),
            static_cast<int>(std::ceil(metrics.height())) + margins.top() + margins.bottom()};
}

int Text::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right();
    // Laying out again shapes the whole text again.
    if (inner >= std::ceil(naturalWidth_) + 1) return unbrokenHeight_ + margins.top() + margins.bottom();
    auto known = heights_.find(inner);
    if (known == heights_.end()) {
        // Keeps the cache to at most 17 widths while a window is being resized. The keys are
        // widths without margins, and the margins are added on return.
        if (heights_.size() > 16) heights_.clear();
        known = heights_.emplace(inner, static_cast<int>(std::ceil(layOut(inner)))).first;
    }
    return known->second + margins.top() + margins.bottom();
}

double Text::firstAscent() const { return firstAscent_; }

QString Text::selectedText() const {
    const int start = std::min(anchor_, cursor_);
    // The cursor may lie before the anchor after a drag backwards, hence the minimum and the
    // absolute length. Line separators become line feeds again for whoever pastes.
    QString selected = layout_.text().mid(start, std::abs(cursor_ - anchor_));
    selected.replace(QChar::LineSeparator, QChar('\n'));
    return selected;
}

void Text::select(int start, int end) {
    const int length = static_cast<int>(layout_.text().size());
    // Positions outside the text are clamped, so callers may pass any range; equal ends mean no
    // selection.
    anchor_ = std::clamp(start, 0, length);
    cursor_ = std::clamp(end, 0, length);
    update();
}

void Text::paintEvent(QPaintEvent*) {
    const QRect area = contentsRect();
    layOut(area.width());
    QPainter painter(this);
    // A colour set through setColour() wins, and the opacity then has no effect.
    painter.setPen(colour_ ? *colour_ : Style::primary(palette(), opacity_));
    QList<QTextLayout::FormatRange> selections;
    if (anchor_ != cursor_) {
        QTextLayout::FormatRange range;
        range.start = std::min(anchor_, cursor_);
        range.length = std::abs(cursor_ - anchor_);
        range.format.setBackground(palette().brush(QPalette::Highlight));
        range.format.setForeground(palette().brush(QPalette::HighlightedText));
        selections.append(range);
    }
    layout_.draw(&painter, area.topLeft(), selections);
}

int Text::positionAt(QPointF point) const {
    const QRect area = contentsRect();
    layOut(area.width());
    if (layout_.lineCount() == 0) return 0;
    const QPointF inside = point - area.topLeft();
    QTextLine line = layout_.lineAt(0);
    for (int index = 0; index < layout_.lineCount(); ++index) {
        line = layout_.lineAt(index);
        // Stops at the first line whose bottom is below the point. A point above the text
        // therefore hits the first line, and one below it the last.
        if (inside.y() < line.y() + line.height()) break;
    }
    return line.xToCursor(inside.x());
}

void Text::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Both ends meet here, which clears the old selection; dragging then moves only the cursor.
    anchor_ = cursor_ = positionAt(event->position());
    update();
}

void Text::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    cursor_ = positionAt(event->position());
    update();
}

void Text::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    offerSelection();
}

void Text::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    const int at = positionAt(event->position());
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, layout_.text());
    words.setPosition(at);
    // A click at a word's start must keep that position, as toPreviousBoundary() would step back
    // past it. In "one two", position 4 stays 4 and position 5 goes back to 4; both end at 7.
    const int start = words.isAtBoundary() && (words.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
                          ? at
                          : static_cast<int>(words.toPreviousBoundary());
    words.setPosition(at);
    const int end = static_cast<int>(words.toNextBoundary());
    // The finder returns -1 when no boundary is left, which becomes the start or the end of the
    // text.
    select(std::max(start, 0), end < 0 ? static_cast<int>(layout_.text().size()) : end);
    offerSelection();
}

void Text::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copy = menu.addAction("Copy", [this] { QApplication::clipboard()->setText(selectedText()); });
    copy->setEnabled(anchor_ != cursor_);
    menu.addAction("Select All", [this] {
        select(0, static_cast<int>(layout_.text().size()));
        offerSelection();
    });
    menu.exec(event->globalPos());
}

void Text::changeEvent(QEvent* event) {
    // Measuring shapes the whole text, so it is done only when the font really differs.
    // updateGeometry() then makes the parent layout ask for the new sizes.
    if (event->type() == QEvent::FontChange && layout_.font() != font()) {
        layout_.setFont(font());
        measure();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void Text::offerSelection() const {
    QClipboard* clipboard = QApplication::clipboard();
    // An empty selection is not offered, so a plain click leaves the present primary selection
    // alone.
    if (anchor_ != cursor_ && clipboard->supportsSelection()) clipboard->setText(selectedText(), QClipboard::Selection);
}

}  // namespace zelko
