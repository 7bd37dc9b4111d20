/*
 * Builds its column of Text widgets once, in the constructor. The block is their parent, so Qt
 * deletes them with it, and they carry object names by which they can be found.
 */
#include "popup/Block.h"

#include <QVBoxLayout>

#include "popup/Style.h"
#include "popup/Text.h"

namespace zelko {

Block::Block(const Reading::Item& item, bool showOriginal, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* english = new Text(item.english, Style::font(Style::englishPoints), Text::Edge::left, this);
    english->setObjectName("english");
    english->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column->addWidget(english);
    // Without the flag no original widget exists, so showing it later takes a new Block.
    if (showOriginal) {
        auto* original = new Text(item.original, Style::font(Style::originalPoints), Text::Edge::right, this);
        original->setObjectName("original");
        original->setOpacity(Style::originalOpacity);
        original->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        column->addWidget(original);
    }
}

}  // namespace zelko
