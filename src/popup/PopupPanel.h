#pragma once
// The popup's window: frameless, above other windows, on every workspace,
// out of the taskbar, and able to take the keyboard focus. Where a
// compositor runs it is a translucent rounded card with a one-point border;
// elsewhere the same card is opaque and the window is cut to its rounded
// shape. Escape runs onEsc.
#include <QWidget>

#include <functional>

namespace zelko {

class PopupPanel : public QWidget {
    Q_OBJECT
public:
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
