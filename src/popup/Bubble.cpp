#include "popup/Bubble.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

#include "popup/Style.h"
#include "popup/Text.h"

namespace zelko {

namespace {

// The rounded background of a bubble; the colour is looked up when painted,
// so the same bubble is right in either appearance.
class Card : public QWidget {
public:
    Card(bool mine, QWidget* parent) : QWidget(parent), mine_(mine) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Style::colour(Colours::fill(mine_, Style::scheme(palette()) == Style::Scheme::dark)));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }

private:
    bool mine_;
};

Text* detail(const std::string& text, int points, QWidget* parent) {
    auto* result = new Text(text, Style::font(points), Text::Edge::left, parent);
    result->setOpacity(Style::detailOpacity);
    return result;
}

// Lines the texts up on their first baselines by pushing the ones with
// smaller ascents down.
void alignBaselines(QHBoxLayout* row, const std::vector<Text*>& texts) {
    double highest = 0;
    for (const Text* text : texts) highest = std::max(highest, text->firstAscent());
    for (Text* text : texts) {
        text->setContentsMargins(0, static_cast<int>(std::lround(highest - text->firstAscent())), 0, 0);
        row->setAlignment(text, Qt::AlignTop);
    }
}

QLayout* header(const Reading::Item& item, QWidget* parent) {
    if (item.mine) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* you = new Text("You", Style::font(Style::namePoints, QFont::DemiBold), Text::Edge::left, parent);
        row->addWidget(you, 0, Qt::AlignVCenter);
        row->addStretch();
        row->addWidget(detail(item.time, Style::timePoints, parent), 0, Qt::AlignVCenter);
        return row;
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    std::vector<Text*> texts;
    if (!item.sender.empty()) {
        auto* name = new Text(item.sender, Style::font(Style::namePoints, QFont::DemiBold), Text::Edge::left, parent);
        name->setColour(Style::colour(Colours::nameColour(item.sender)));
        texts.push_back(name);
        row->addWidget(name);
    }
    if (!item.phone.empty()) {
        texts.push_back(detail(item.phone, Style::phonePoints, parent));
        row->addWidget(texts.back());
    }
    // The layout puts no spacing next to a spacer, so 10 here keeps the
    // phone and the time at least 6 + 4 + 6 points apart.
    row->addSpacerItem(new QSpacerItem(10, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    if (!item.time.empty()) {
        texts.push_back(detail(item.time, Style::timePoints, parent));
        row->addWidget(texts.back());
    }
    alignBaselines(row, texts);
    return row;
}

}  // namespace

bool Bubble::hasHeader(const Reading::Item& item) {
    if (item.mine) return !item.time.empty();
    return !item.sender.empty() || !item.time.empty();
}

Bubble::Bubble(const Reading::Item& item, bool showOriginal, QWidget* parent) : QWidget(parent) {
    card_ = new Card(item.mine, this);
    card_->setObjectName("card");
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(10, 7, 10, 7);
    column->setSpacing(4);
    if (hasHeader(item)) column->addLayout(header(item, card_));

    auto* english = new Text(item.english, Style::font(Style::englishPoints), Text::Edge::left, card_);
    english->setObjectName("english");
    column->addWidget(english);
    if (showOriginal) {
        auto* original = new Text(item.original, Style::font(Style::originalPoints), Text::Edge::right, card_);
        original->setObjectName("original");
        original->setOpacity(Style::originalOpacity);
        original->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        column->addWidget(original);
    }

    // A header (with its spacer) or an original line makes the card take the
    // whole row but the 40-point gap; otherwise it hugs its text and the gap
    // takes the rest.
    const bool wide = hasHeader(item) || showOriginal;
    card_->setSizePolicy(wide ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* gap =
        new QSpacerItem(40, 0, wide ? QSizePolicy::Fixed : QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (item.mine) row->addSpacerItem(gap);
    row->addWidget(card_);
    if (!item.mine) row->addSpacerItem(gap);
}

}  // namespace zelko
