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
    // The height it would need if its body did not scroll: what a measuring
    // view of the same model would report, learnt from this view's own
    // content rather than from a second copy of it.
    int unscrolledHeight();

private:
    void schedule();
    // Applies the model's changes without showing new content yet.
    void apply();
    // Shows the content built last on a view that is on screen, where the
    // reader had scrolled to.
    void reveal();
    void rebuild();
    // Puts the content built for the done phase into a scrolling body of the
    // model's body height, or changes that height, without building it anew.
    void wrapBody();
    QScrollArea* body(QWidget* parent);
    void relabel();
    QWidget* readingLayout();
    QWidget* failedLayout();
    QWidget* doneLayout();
    QWidget* content(QWidget* parent);
    QLayout* buttons(QWidget* parent);
    void copy(const std::string& text, const std::string& tag);

    std::shared_ptr<PopupModel> model_;
    bool measuring_;
    bool scheduled_ = false;
    bool rebuildPending_ = false;
    bool wrapPending_ = false;
    QVBoxLayout* outer_ = nullptr;
    QWidget* shown_ = nullptr;
    QWidget* content_ = nullptr;  // the done phase's messages, scrolled or not
    int scrolledTo_ = 0;          // where the body was scrolled before a rebuild
    QScrollArea* scroll_ = nullptr;
    QPushButton* copyButton_ = nullptr;
    QPushButton* copyOriginalButton_ = nullptr;
};

}  // namespace zelko
