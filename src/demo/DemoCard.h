#pragma once
// The demonstration's floating card: a Hebrew paragraph and a chat bubble,
// laid out right to left, in one of three colour styles.
#include <QColor>
#include <QWidget>

#include <string>

namespace zelko {

struct DemoStyle {
    QColor background;
    QColor text;
    QColor bubble;
};

// "dark" and "grey" pick their rows; any other name is the white card.
DemoStyle demoStyle(const std::string& name);

class DemoCard : public QWidget {
public:
    explicit DemoCard(const std::string& style, QWidget* parent = nullptr);

    static const char* paragraph();
    static const char* message();
};

}  // namespace zelko
