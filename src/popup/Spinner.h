#pragma once
// A small indeterminate progress indicator: twelve spokes, the brightest one
// going round. It only runs while it is visible.
#include <QTimer>
#include <QWidget>

namespace zelko {

class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer timer_;
    int step_ = 0;
};

}  // namespace zelko
