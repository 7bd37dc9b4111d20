#pragma once
// What the popup shows, rebuilt from its model: a progress row while the snap
// is read; the bubbles or blocks with a row of buttons once it is done; the
// error message, with the original text when there is one, when it failed.
// It carries the popup's only actions: copying the English (also Ctrl+C) or
// the originals, showing or hiding the originals, and closing.
#include <QWidget>

#include <memory>

#include "popup/PopupModel.h"

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace zelko {

class PopupView : public QWidget {
    Q_OBJECT
public:
    // measuring: the done layout never scrolls, whatever the body height, so
    // the view shows everything (to learn its natural height, or to be drawn
    // whole).
    PopupView(std::shared_ptr<PopupModel> model, int width, bool measuring, QWidget* parent = nullptr);

    const std::shared_ptr<PopupModel>& model() const { return model_; }
    bool measuring() const { return measuring_; }

    // Model changes are gathered and applied on the next turn of the event
    // loop; this applies them now.
    void sync();
    // The height the view needs at its width, once in step with the model.
    int naturalHeight();

private:
    void scheduleRebuild();
    void rebuild();
    void relabel();
    QWidget* readingLayout();
    QWidget* failedLayout();
    QWidget* doneLayout();
    QWidget* content(QWidget* parent);
    QLayout* buttons(QWidget* parent);
    void copy(const std::string& text, const std::string& tag);

    std::shared_ptr<PopupModel> model_;
    bool measuring_;
    bool pending_ = false;
    QVBoxLayout* outer_ = nullptr;
    QWidget* shown_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QPushButton* copyButton_ = nullptr;
    QPushButton* copyOriginalButton_ = nullptr;
};

}  // namespace zelko
