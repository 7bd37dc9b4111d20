/*
 * Builds the two modal windows from Qt widgets, blocks in exec() until the user answers, and hands
 * the answer back as a plain value. Titles and texts come from KeyDialog and Welcome, and buttons
 * are matched to meanings by their position in those title lists. Both windows go through
 * bringForward just before exec(). Nothing is stored here; acting on the answer is left to the
 * caller.
 */
#include "main/Dialogs.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelko::Dialogs {

namespace {
QString text(const std::string& value) { return QString::fromStdString(value); }

// Brings the window to the front, whatever program is active.
void bringForward(QWidget& window) {
    // Set before show(), because changing a window flag on a visible widget hides it again.
    window.setWindowFlag(Qt::WindowStaysOnTopHint);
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
    // Only a click handler changes this, so closing the window or pressing Escape returns cancel.
    KeyDialog::Button pressed = KeyDialog::Button::cancel;
    // Paired by index with KeyDialog::buttons(): Save, Cancel, then Remove key. Without a saved
    // key there are two titles and the third entry stays unused. A new title needs its entry here,
    // or order[index] reads past the end.
    const KeyDialog::Button order[] = {KeyDialog::Button::save, KeyDialog::Button::cancel, KeyDialog::Button::remove};
    const auto titles = KeyDialog::buttons(keySaved);
    for (size_t index = 0; index < titles.size(); ++index) {
        auto* button = new QPushButton(text(titles[index]));
        // Buttons in a QDialog are auto-default, so Enter could press a focused Cancel. With that
        // off, Enter goes to the first button, Save.
        button->setAutoDefault(false);
        button->setDefault(index == 0);
        QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, &pressed, choice = order[index]] {
            pressed = choice;
            // Cancel and Remove key accept the dialog too: exec()'s result is ignored and pressed
            // carries the answer.
            dialog.accept();
        });
        row->addWidget(button);
    }
    layout->addLayout(row);
    information->setMaximumWidth(420);

    bringForward(dialog);
    field->setFocus();
    dialog.exec();
    // The text is returned as typed, even after Cancel; KeyDialog::apply trims it and uses it only
    // for Save.
    return {pressed, field->text().toStdString()};
}

Welcome::Button welcome(bool keySaved) {
    QMessageBox box;
    box.setWindowTitle("Zelko");
    box.setText(Welcome::title);
    box.setInformativeText(Welcome::text);
    const auto titles = Welcome::buttons(keySaved);
    // The indexes rely on Welcome::buttons() returning three titles in this order.
    QPushButton* ok = box.addButton(text(titles[0]), QMessageBox::AcceptRole);
    QPushButton* key = box.addButton(text(titles[1]), QMessageBox::ActionRole);
    QPushButton* quit = box.addButton(text(titles[2]), QMessageBox::DestructiveRole);
    box.setDefaultButton(ok);
    bringForward(box);
    box.exec();
    if (box.clickedButton() == key) return Welcome::Button::key;
    if (box.clickedButton() == quit) return Welcome::Button::quit;
    return Welcome::Button::ok;
}

}  // namespace zelko::Dialogs
