#pragma once
// Looking into a popup view the way a user sees it: the widgets of its
// current layout (not the ones of an earlier layout waiting to be deleted),
// their places, and the pixels of a drawing.
#include <QImage>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <vector>

#include "popup/Text.h"

namespace zelko::test {

// Children of the given type that belong to the root's current layout, in
// reading order (top to bottom, then left to right).
template <typename Widget>
std::vector<Widget*> shown(QWidget* root, const QString& name = {}) {
    std::vector<Widget*> found;
    for (Widget* widget : root->findChildren<Widget*>(name))
        if (widget->isVisibleTo(root)) found.push_back(widget);
    std::sort(found.begin(), found.end(), [root](QWidget* a, QWidget* b) {
        const QPoint pa = a->mapTo(root, QPoint()), pb = b->mapTo(root, QPoint());
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return found;
}

inline std::vector<QString> labels(QWidget* root) {
    std::vector<QString> result;
    for (QPushButton* button : shown<QPushButton>(root)) result.push_back(button->text());
    return result;
}

inline std::vector<QString> textsOf(const std::vector<Text*>& texts) {
    std::vector<QString> result;
    for (const Text* text : texts) result.push_back(text->text());
    return result;
}

// Gives a widget its height for the width and lays out everything in it, as
// showing it would; returns the drawing at one pixel per point.
inline QImage layOut(QWidget& widget, int width) {
    widget.resize(width, widget.hasHeightForWidth() ? widget.heightForWidth(width) : widget.sizeHint().height());
    QImage image(widget.size(), QImage::Format_RGB32);
    image.fill(Qt::gray);
    widget.render(&image);
    return image;
}

inline QRect placeOf(QWidget* widget, QWidget* root) { return QRect(widget->mapTo(root, QPoint()), widget->size()); }

// A rectangle in points turned into the pixels of a drawing at scale 2.
inline QRect pixels(const QRect& points) { return QRect(points.topLeft() * 2, points.size() * 2); }

inline bool near(QColor a, QColor b, int tolerance = 2) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Pixels in the area whose colour is within the tolerance of the colour.
inline int count(const QImage& image, const QRect& area, QColor colour, int tolerance = 2) {
    int found = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (near(image.pixelColor(x, y), colour, tolerance)) ++found;
    return found;
}

// The columns of the area that hold anything but the background.
struct Ink {
    int left = -1;
    int right = -1;
    bool any() const { return left >= 0; }
};

inline Ink ink(const QImage& image, const QRect& area, QColor background) {
    Ink result;
    const QRect inside = area.intersected(image.rect());
    for (int x = inside.left(); x <= inside.right(); ++x)
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            if (!near(image.pixelColor(x, y), background, 8)) {
                if (result.left < 0) result.left = x;
                result.right = x;
                break;
            }
    return result;
}

}  // namespace zelko::test
