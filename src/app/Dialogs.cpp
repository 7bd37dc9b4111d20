/*
 * Builds the agent's windows from Qt widgets, with their words and button titles taken from
 * KeyDialog, Welcome and Menu. Every window passes through bringForward, which fits it to its
 * contents before showing it. askForKey blocks in its own event loop and returns the answer, while
 * the message boxes are returned at once, report through a callback and delete themselves when
 * closed. ActionsWindow outlives its closing and is filled anew by each present call.
 */
#include "app/Dialogs.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayoutItem>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

namespace zelko::Dialogs {

namespace {
QString text(const std::string& value) { return QString::fromStdString(value); }

// Fixes the window at the size its contents ask for. A tiling compositor
// (sway) floats a window whose least and greatest sizes agree at that size,
// where it would stretch any other over half the screen or more.
void fitContents(QWidget& window) {
    // Lifts the limits that an earlier call's setFixedSize left behind. Without this, a window
    // presented again with longer titles would stay at its old size.
    window.setMinimumSize(0, 0);
    window.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // Widgets added to a window already shown wait for the event loop to be
    // shown, and until then the layout leaves them out of its size.
    if (QLayout* layout = window.layout())
        for (int index = 0; index < layout->count(); ++index)
            if (QWidget* widget = layout->itemAt(index)->widget()) widget->show();
    window.adjustSize();
    window.setFixedSize(window.size());
}

// Runs a job at the window's first exposure, then goes.
class OnExposure : public QObject {
public:
    // The window is the parent, so a window destroyed before it is exposed takes this object along
    // and the job never runs.
    OnExposure(QWindow* window, std::function<void()> then) : QObject(window), then_(std::move(then)) {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // An Expose event also arrives when a window stops being visible, hence the isExposed
        // check. An empty then_ means the job is already queued, so later exposures are ignored.
        if (event->type() != QEvent::Expose || !static_cast<QWindow*>(watched)->isExposed() || !then_) return false;
        // Run after Qt has handled the exposure, and only once.
        QMetaObject::invokeMethod(this, [this, then = std::move(then_)] {
            then();
            deleteLater();
        }, Qt::QueuedConnection);
        // A moved-from std::function need not be empty, so it is cleared explicitly for the check
        // above.
        then_ = nullptr;
        return false;
    }

private:
    std::function<void()> then_;
};

// Brings the window to the front at its own size, whatever program is active.
void bringForward(QWidget& window) {
    // Changing a window flag hides a window that is already shown, so show() has to come after it.
    // The size is fixed before show() too, so the window first appears at its final size.
    window.setWindowFlag(Qt::WindowStaysOnTopHint);
    fitContents(window);
    window.show();
    window.raise();
    window.activateWindow();
}
}  // namespace

std::pair<KeyDialog::Button, std::string> askForKey(bool keySaved) {
    QDialog dialog;
    dialog.setWindowTitle("Zelko");
    auto* layout = new QVBoxLayout(&dialog);
    auto* title = new QLabel(KeyDialog::title);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* information = new QLabel(text(KeyDialog::informativeText()));
    information->setWordWrap(true);
    information->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* field = new QLineEdit();
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(KeyDialog::placeholder);
    field->setFixedSize(KeyDialog::fieldWidth, KeyDialog::fieldHeight);
    field->setObjectName("keyField");
    layout->addWidget(title);
    layout->addWidget(information);
    layout->addWidget(field);

    auto* row = new QHBoxLayout();
    row->addStretch();
    // Stays cancel unless a button is clicked, which covers Escape and the window's close button.
    KeyDialog::Button pressed = KeyDialog::Button::cancel;
    // Matches KeyDialog::buttons by position. With no key saved there are two titles, Save and
    // Cancel, so the loop never reaches remove; with one saved, index 2 is "Remove key". A change
    // of order in one place needs the same change in the other.
    const KeyDialog::Button order[] = {KeyDialog::Button::save, KeyDialog::Button::cancel, KeyDialog::Button::remove};
    const auto titles = KeyDialog::buttons(keySaved);
    for (size_t index = 0; index < titles.size(); ++index) {
        auto* button = new QPushButton(text(titles[index]));
        // Buttons in a QDialog otherwise become the default when they get the focus. With this
        // off, Enter in the key field presses Save, the only default.
        button->setAutoDefault(false);
        button->setDefault(index == 0);
        QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, &pressed, choice = order[index]] {
            // Every button accepts the dialog, even Cancel: the result of exec() is not looked at,
            // only this variable.
            pressed = choice;
            dialog.accept();
        });
        row->addWidget(button);
    }
    layout->addLayout(row);
    information->setMaximumWidth(420);

    bringForward(dialog);
    field->setFocus();
    dialog.exec();
    // The text comes back as typed, also after Cancel; KeyDialog::apply trims it and ignores it
    // unless Save was pressed.
    return {pressed, field->text().toStdString()};
}

QWidget* welcome(bool keySaved, const platform::HotKey& hotKey, bool startsAtLogin,
                 std::function<void(Welcome::Button)> onAnswer) {
    auto* box = new QMessageBox();
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName("welcome");
    box->setWindowTitle("Zelko");
    box->setText(Welcome::title);
    box->setInformativeText(text(Welcome::text(hotKey) + (startsAtLogin ? std::string(" ") + Welcome::atLogin : "")));
    const auto titles = Welcome::buttons(keySaved);
    QPushButton* ok = box->addButton(text(titles[0]), QMessageBox::AcceptRole);
    QPushButton* key = box->addButton(text(titles[1]), QMessageBox::ActionRole);
    QPushButton* quit = box->addButton(text(titles[2]), QMessageBox::DestructiveRole);
    box->setDefaultButton(ok);
    // Escape and the window's close button count as a click on OK, so finished still finds an
    // answer.
    box->setEscapeButton(ok);
    // The box is the connection's context and is still alive while finished is emitted, so
    // clickedButton() can be read here. Whatever is neither the key nor the quit button falls to
    // OK.
    QObject::connect(box, &QMessageBox::finished, box, [box, key, quit, onAnswer] {
        if (box->clickedButton() == key) onAnswer(Welcome::Button::key);
        else if (box->clickedButton() == quit) onAnswer(Welcome::Button::quit);
        else onAnswer(Welcome::Button::ok);
    });
    bringForward(*box);
    return box;
}

// The native window exists only once the widget has been shown or otherwise created. Called before
// that, this returns without ever running then.
void whenShown(QWidget& window, std::function<void()> then) {
    QWindow* handle = window.windowHandle();
    if (!handle) return;
    if (handle->isExposed()) return then();
    new OnExposure(handle, std::move(then));
}

QWidget* tell(const std::string& message) {
    auto* box = new QMessageBox(QMessageBox::Warning, "Zelko", text(message), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName("message");
    bringForward(*box);
    return box;
}

QWidget* ask(const std::string& message, const std::string& yes, const std::string& no,
             std::function<void(bool yes)> onAnswer) {
    auto* box = new QMessageBox(QMessageBox::Warning, "Zelko", text(message));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName("question");
    QPushButton* first = box->addButton(text(yes), QMessageBox::AcceptRole);
    QPushButton* second = box->addButton(text(no), QMessageBox::RejectRole);
    box->setDefaultButton(first);
    box->setEscapeButton(second);
    // Closing the box clicks the escape button, second, so the comparison gives false for it
    // without a case of its own.
    QObject::connect(box, &QMessageBox::finished, box, [box, first, onAnswer] { onAnswer(box->clickedButton() == first); });
    bringForward(*box);
    return box;
}

QWidget* note(const std::string& message, const std::string& cancel, std::function<void()> onCancel) {
    auto* box = new QMessageBox(QMessageBox::Information, "Zelko", text(message));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName("note");
    QPushButton* button = box->addButton(text(cancel), QMessageBox::RejectRole);
    // Escape clicks this button, so it runs onCancel just as the mouse does.
    box->setEscapeButton(button);
    // Closed by the caller once the wait is over: only a press cancels.
    QObject::connect(button, &QPushButton::clicked, box, [onCancel] { onCancel(); });
    bringForward(*box);
    return box;
}

ActionsWindow::ActionsWindow(std::function<void(Menu::Action)> onAction) : onAction_(std::move(onAction)) {
    setObjectName("actions");
    setWindowTitle("Zelko");
    // Closing this window must not count as closing the application's last one, which could end
    // the agent.
    setAttribute(Qt::WA_QuitOnClose, false);
    new QVBoxLayout(this);
}

// A plain QWidget, unlike a QDialog, does not close on Escape by itself.
void ActionsWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) close();
    else QWidget::keyPressEvent(event);
}

void ActionsWindow::present(const std::vector<Menu::Item>& items, const platform::HotKey& hotKey) {
    // Built anew each time, so titles and the check mark show today's state.
    QLayout* layout = this->layout();
    // takeAt hands over the layout item but not the widget it holds, so both are deleted. It
    // returns null once the layout is empty, which ends the loop.
    while (QLayoutItem* child = layout->takeAt(0)) {
        delete child->widget();
        delete child;
    }
    auto* title = new QLabel(Welcome::title);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    // The menu's items are this window's buttons below the words.
    auto* information = new QLabel(text(Welcome::text(hotKey, Welcome::Shown::withButtons)));
    information->setWordWrap(true);
    information->setMaximumWidth(420);
    layout->addWidget(title);
    layout->addWidget(information);
    for (const Menu::Item& item : items) {
        // An empty title marks the menu's separator, which has no button here: the five entries of
        // Menu::items become four buttons.
        if (item.title.empty()) continue;
        auto* button = new QPushButton(text(item.title));
        // Has to come before setChecked, which does nothing on a button that is not checkable.
        button->setCheckable(item.checkable);
        button->setChecked(item.checked);
        button->setAutoDefault(false);
        QObject::connect(button, &QPushButton::clicked, this, [this, action = item.action] {
            // This window stays on top and would stand over the screen during a snap. The other
            // actions leave it open.
            if (action == Menu::Action::translate) close();
            onAction_(action);
        });
        layout->addWidget(button);
    }
    // Comes last because the size is taken from the widgets just added.
    bringForward(*this);
}

}  // namespace zelko::Dialogs
