#include "popup/PopupView.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "popup/Block.h"
#include "popup/Bubble.h"
#include "popup/Spinner.h"
#include "popup/Style.h"
#include "popup/Text.h"

namespace zelko {

namespace {
QVBoxLayout* column(QWidget* parent, int spacing) {
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QPushButton* button(const char* name, QWidget* parent) {
    auto* result = new QPushButton(parent);
    result->setObjectName(name);
    result->setFont(Style::font(Style::buttonPoints));
    return result;
}
}  // namespace

PopupView::PopupView(std::shared_ptr<PopupModel> model, int width, bool measuring, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), measuring_(measuring) {
    setFixedWidth(width);
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(14, 14, 14, 14);
    outer_->setSpacing(10);

    PopupModel* observed = model_.get();
    for (auto signal : {&PopupModel::phaseChanged, &PopupModel::readingChanged, &PopupModel::messageChanged,
                        &PopupModel::showOriginalChanged})
        connect(observed, signal, this, [this] {
            rebuildPending_ = true;
            schedule();
        });
    // A new body height changes only what holds the messages: building 30
    // bubbles again for it cost as much as the first time.
    connect(observed, &PopupModel::bodyHeightChanged, this, [this] {
        wrapPending_ = true;
        schedule();
    });
    // A copy only relabels its button: the body, its scroll position and any
    // selection stay as they are.
    connect(observed, &PopupModel::copiedChanged, this, &PopupView::relabel);

    // Ctrl+C does what the "Copy" button does, in the done phase only (the
    // only one with buttons). The texts never take the focus, so it is
    // never taken for a selection.
    auto* copyKeys = new QShortcut(QKeySequence::Copy, this);
    connect(copyKeys, &QShortcut::activated, this, [this] {
        if (model_->phase() == PopupModel::Phase::done) copy(model_->reading().englishForCopy(), "en");
    });
    rebuild();
}

void PopupView::schedule() {
    if (scheduled_) return;
    scheduled_ = true;
    // Later, not now: the change may come from a button of the layout that
    // is about to be replaced, while that button is still handling its click.
    QTimer::singleShot(0, this, &PopupView::sync);
}

void PopupView::sync() {
    scheduled_ = false;
    apply();
    if (isVisible() && shown_->isHidden()) reveal();
}

void PopupView::apply() {
    if (rebuildPending_) {
        rebuildPending_ = wrapPending_ = false;
        rebuild();
    } else if (wrapPending_) {
        wrapPending_ = false;
        wrapBody();
    }
}

void PopupView::reveal() {
    if (isVisible()) shown_->show();
    if (scroll_ && scrolledTo_ > 0) {
        // The reader stays where they had scrolled to. A view on screen lays
        // its new body out as it is shown, so the range is known by now.
        QScrollBar* bar = scroll_->verticalScrollBar();
        bar->setValue(std::min(scrolledTo_, bar->maximum()));
    }
    scrolledTo_ = 0;
}

int PopupView::naturalHeight() {
    sync();
    outer_->invalidate();
    return outer_->hasHeightForWidth() ? outer_->totalHeightForWidth(width()) : outer_->totalSizeHint().height();
}

int PopupView::unscrolledHeight() {
    // New content is measured before it is shown: the body height learnt
    // from it may still put it into a scrolling body, and every widget shown
    // once in the column and again in the body costs twice.
    apply();
    if (isVisible() && shown_->isHidden()) schedule();
    // Layouts leave hidden widgets out, so the content's column is asked
    // itself, inside the view's margins.
    const QMargins margins = outer_->contentsMargins();
    const int inner = width() - margins.left() - margins.right();
    QLayout* column = shown_->layout();
    column->invalidate();
    const int height = margins.top() + margins.bottom() +
                       (column->hasHeightForWidth() ? column->totalHeightForWidth(inner)
                                                    : column->totalSizeHint().height());
    if (!scroll_ || !content_) return height;
    // Unscrolled, the content takes the body's place in the column at the
    // column's whole width, as the layout would ask it.
    const QWidgetItem item(content_);
    const int content = item.hasHeightForWidth() ? item.heightForWidth(inner) : item.sizeHint().height();
    return height - scroll_->minimumHeight() + content;
}

void PopupView::rebuild() {
    const int scrolled = scroll_ ? scroll_->verticalScrollBar()->value() : 0;
    if (shown_) {
        outer_->removeWidget(shown_);
        shown_->hide();
        shown_->deleteLater();
    }
    scroll_ = nullptr;
    content_ = nullptr;
    copyButton_ = copyOriginalButton_ = nullptr;
    switch (model_->phase()) {
    case PopupModel::Phase::reading: shown_ = readingLayout(); break;
    case PopupModel::Phase::failed: shown_ = failedLayout(); break;
    case PopupModel::Phase::done: shown_ = doneLayout(); break;
    }
    outer_->addWidget(shown_);
    relabel();
    scrolledTo_ = scrolled;
    // A child added to a view already on screen stays hidden until shown,
    // which sync does; one added before the view is shown appears with it.
    if (!isVisible()) reveal();
    updateGeometry();
}

QWidget* PopupView::readingLayout() {
    auto* view = new QWidget(this);
    auto* row = new QHBoxLayout(view);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new Spinner(view), 0, Qt::AlignVCenter);
    auto* label = new Text("Translating\u2026", Style::font(Style::messagePoints), Text::Edge::left, view);
    label->setObjectName("progress");
    row->addWidget(label, 0, Qt::AlignVCenter);
    row->addStretch();
    return view;
}

QWidget* PopupView::failedLayout() {
    auto* view = new QWidget(this);
    auto* layout = column(view, 10);
    auto* message = new Text(model_->message(), Style::font(Style::messagePoints), Text::Edge::left, view);
    message->setObjectName("message");
    message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(message);
    if (!model_->reading().items.empty()) layout->addWidget(content(view));
    return view;
}

QWidget* PopupView::doneLayout() {
    auto* view = new QWidget(this);
    auto* layout = column(view, 10);
    const std::optional<double> bodyHeight = model_->bodyHeight();
    if (measuring_ || !bodyHeight) {
        content_ = content(view);
        layout->addWidget(content_);
    } else {
        scroll_ = body(view);
        content_ = content(nullptr);
        content_->setAutoFillBackground(false);
        scroll_->setWidget(content_);
        layout->addWidget(scroll_);
    }
    layout->addLayout(buttons(view));
    return view;
}

QScrollArea* PopupView::body(QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName("body");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    scroll->setFixedHeight(static_cast<int>(std::lround(std::max(model_->bodyHeight().value_or(0), 0.0))));
    scroll->viewport()->setAutoFillBackground(false);
    // Sized before it gets its content, which is then laid out once at
    // about its real width rather than at a default one first.
    scroll->resize(width() - 28, scroll->height());
    return scroll;
}

void PopupView::wrapBody() {
    if (measuring_ || model_->phase() != PopupModel::Phase::done || !content_) return;
    if (!model_->bodyHeight()) {
        // Back to a body that does not scroll: rare (a shorter reading
        // rebuilds anyway), so the whole layout is built again.
        if (scroll_) rebuild();
        return;
    }
    if (scroll_) {
        scroll_->setFixedHeight(static_cast<int>(std::lround(std::max(*model_->bodyHeight(), 0.0))));
        updateGeometry();
        return;
    }
    // The content moves from the column straight into the scrolling body, in
    // its place above the buttons, and is shown again there.
    auto* column = static_cast<QVBoxLayout*>(shown_->layout());
    column->removeWidget(content_);
    scroll_ = body(shown_);
    content_->setAutoFillBackground(false);
    scroll_->setWidget(content_);
    column->insertWidget(0, scroll_);
    if (shown_->isVisible()) scroll_->show();
    updateGeometry();
}

QWidget* PopupView::content(QWidget* parent) {
    auto* view = new QWidget(parent);
    view->setObjectName("content");
    auto* layout = column(view, 8);
    const Reading& reading = model_->reading();
    const bool showOriginal = model_->showOriginal();
    for (const Reading::Item& item : reading.items) {
        if (reading.isChat()) layout->addWidget(new Bubble(item, showOriginal, view));
        else layout->addWidget(new Block(item, showOriginal, view));
    }
    // An empty reading still leaves the column, with nothing in it.
    layout->addStretch();
    return view;
}

QLayout* PopupView::buttons(QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    copyButton_ = button("copy", parent);
    connect(copyButton_, &QPushButton::clicked, this, [this] { copy(model_->reading().englishForCopy(), "en"); });
    row->addWidget(copyButton_, 0, Qt::AlignVCenter);

    auto* toggle = button("toggle", parent);
    toggle->setText(model_->showOriginal() ? "Hide original" : "Show original");
    connect(toggle, &QPushButton::clicked, this, [model = model_] {
        model->setShowOriginal(!model->showOriginal());
        // The popup re-measures once the view has the originals added or
        // removed, so on the next turn; whatever action is set then runs.
        QTimer::singleShot(0, qApp, [model] {
            if (model->onResize) model->onResize();
        });
    });
    row->addWidget(toggle, 0, Qt::AlignVCenter);

    if (model_->showOriginal()) {
        copyOriginalButton_ = button("copyOriginal", parent);
        connect(copyOriginalButton_, &QPushButton::clicked, this,
                [this] { copy(model_->reading().originalForCopy(), "orig"); });
        row->addWidget(copyOriginalButton_, 0, Qt::AlignVCenter);
    }
    row->addStretch();

    auto* close = button("close", parent);
    close->setText("Close");
    connect(close, &QPushButton::clicked, this, [model = model_] {
        if (model->onClose) model->onClose();
    });
    row->addWidget(close, 0, Qt::AlignVCenter);
    return row;
}

void PopupView::relabel() {
    if (copyButton_) copyButton_->setText(model_->copied() == "en" ? "Copied" : "Copy");
    if (copyOriginalButton_) copyOriginalButton_->setText(model_->copied() == "orig" ? "Copied" : "Copy original");
}

void PopupView::copy(const std::string& text, const std::string& tag) {
    QApplication::clipboard()->setText(QString::fromStdString(text), QClipboard::Clipboard);
    model_->setCopied(tag);
}

}  // namespace zelko
