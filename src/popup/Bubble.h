#pragma once
// One chat message as the popup shows it: the user's own on the right in a
// green bubble, other people's on the left in a white one (or their dark
// counterparts), with the sender's name in a colour picked from the name,
// the phone and the time above the English and, when asked, the original
// below it, right-aligned. A bubble stays at least 40 points clear of the
// opposite side of its row.
#include <QWidget>

#include "reading/Reading.h"

namespace zelko {

class Bubble : public QWidget {
    Q_OBJECT
public:
    Bubble(const Reading::Item& item, bool showOriginal, QWidget* parent = nullptr);

    // The rounded card inside the row (its fill follows the palette's
    // appearance).
    QWidget* card() const { return card_; }
    // Whether the item gets a header: "You" and the time for the user's own
    // messages that carry a time; the name and time for others when there is
    // either. A phone number alone makes no header.
    static bool hasHeader(const Reading::Item& item);

private:
    QWidget* card_ = nullptr;
};

}  // namespace zelko
