#pragma once
// The popup's window: frameless, above other windows, on every workspace,
// out of the taskbar, and able to take the keyboard focus. It is an opaque
// rounded card with a one-point border: where a compositor runs, the window
// is clear outside the card's corners; elsewhere the window is cut to the
// card's shape. Escape runs onEsc.
#include <QWidget>

#include <functional>

namespace zelko {

class PopupPanel : public QWidget {
    Q_OBJECT
public:
    // translucent: whether the window may be clear outside the card, which
    // takes a compositor (or a host window that Qt draws the card over).
    explicit PopupPanel(bool translucent);

    bool translucent() const { return translucent_; }
    // Puts the content in, filling the window edge to edge.
    void setContent(QWidget* content);

    std::function<void()> onEsc;

    static constexpr double cornerRadius = 12;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool translucent_;
};

}  // namespace zelko
