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
                        &PopupModel::showOriginalChanged, &PopupModel::bodyHeightChanged})
        connect(observed, signal, this, &PopupView::scheduleRebuild);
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

void PopupView::scheduleRebuild() {
    if (pending_) return;
    pending_ = true;
    // Later, not now: the change may come from a button of the layout that
    // is about to be replaced, while that button is still handling its click.
    QTimer::singleShot(0, this, &PopupView::sync);
}

void PopupView::sync() {
    if (!pending_) return;
    pending_ = false;
    rebuild();
}

int PopupView::naturalHeight() {
    sync();
    outer_->invalidate();
    return outer_->hasHeightForWidth() ? outer_->totalHeightForWidth(width()) : outer_->totalSizeHint().height();
}

void PopupView::rebuild() {
    const int scrolled = scroll_ ? scroll_->verticalScrollBar()->value() : 0;
    if (shown_) {
        outer_->removeWidget(shown_);
        shown_->hide();
        shown_->deleteLater();
    }
    scroll_ = nullptr;
    copyButton_ = copyOriginalButton_ = nullptr;
    switch (model_->phase()) {
    case PopupModel::Phase::reading: shown_ = readingLayout(); break;
    case PopupModel::Phase::failed: shown_ = failedLayout(); break;
    case PopupModel::Phase::done: shown_ = doneLayout(); break;
    }
    outer_->addWidget(shown_);
    // A child added to a view already on screen stays hidden until shown
    // (one added before the view is shown appears with it).
    if (isVisible()) shown_->show();
    relabel();
    if (scroll_ && scrolled > 0) {
        // The reader stays where they had scrolled to. A view on screen lays
        // its new body out as it is shown, so the range is known by now.
        QScrollBar* bar = scroll_->verticalScrollBar();
        bar->setValue(std::min(scrolled, bar->maximum()));
    }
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
        layout->addWidget(content(view));
    } else {
        scroll_ = new QScrollArea(view);
        scroll_->setObjectName("body");
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll_->setWidgetResizable(true);
        scroll_->setFixedHeight(static_cast<int>(std::lround(std::max(*bodyHeight, 0.0))));
        scroll_->viewport()->setAutoFillBackground(false);
        // Sized before it gets its content, which is then laid out once at
        // about its real width rather than at a default one first.
        scroll_->resize(width() - 28, scroll_->height());
        QWidget* inside = content(nullptr);
        inside->setAutoFillBackground(false);
        scroll_->setWidget(inside);
        layout->addWidget(scroll_);
    }
    layout->addLayout(buttons(view));
    return view;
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
