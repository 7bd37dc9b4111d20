#pragma once
// One paragraph of a text reading: the English across the whole width and,
// when asked, the original below it, right-aligned. No background.
#include <QWidget>

#include "reading/Reading.h"

namespace zelko {

class Block : public QWidget {
    Q_OBJECT
public:
    Block(const Reading::Item& item, bool showOriginal, QWidget* parent = nullptr);
};

}  // namespace zelko
