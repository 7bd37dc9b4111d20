#pragma once
// One selectable paragraph of the popup. Unlike a label it breaks a word that
// is longer than the line, so nothing is ever cut off however narrow the
// popup, and it keeps its edge (left or right) whatever the direction of the
// text. Its height follows its width. The mouse selects (a double click
// selects a word), the context menu copies, and a selection is offered as
// the X11 primary selection. It never takes the keyboard focus, so the
// popup's own keys keep working.
#include <QTextLayout>
#include <QWidget>

#include <map>
#include <optional>
#include <string>

namespace zelko {

class Text : public QWidget {
    Q_OBJECT
public:
    enum class Edge { left, right };

    Text(const std::string& text, const QFont& font, Edge edge, QWidget* parent = nullptr);

    // A colour of its own; without one the palette's text colour is used at
    // the given opacity.
    void setColour(const QColor& colour);
    void setOpacity(double opacity);

    QString text() const { return text_; }
    QString selectedText() const;
    void select(int start, int end);
    // Distance from the top of the text to the first line's baseline.
    double firstAscent() const;
    Edge edge() const { return edge_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Finds the widest line when only the text's own line breaks count.
    void measure();
    // Lays the text out for a width of the text area; returns its height.
    double layOut(double width) const;
    int positionAt(QPointF point) const;
    void offerSelection() const;

    QString text_;
    Edge edge_;
    std::optional<QColor> colour_;
    double opacity_ = 1;
    double naturalWidth_ = 0;
    int anchor_ = 0;
    int cursor_ = 0;
    double firstAscent_ = 0;
    mutable QTextLayout layout_;
    mutable double laidOutWidth_ = -1;
    mutable double height_ = 0;
    int unbrokenHeight_ = 0;  // the height at the natural width or wider
    // Layouts ask for heights at the same few widths over and over.
    mutable std::map<int, int> heights_;
};

}  // namespace zelko
