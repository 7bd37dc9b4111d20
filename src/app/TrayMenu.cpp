// The tray icon in the panel's colour, its menu and the menu's actions, and
// the window that holds those actions where there is no tray.
#include "app/App.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPalette>

#include "desktop/StatusNotifierItem.h"
#include "icons/Icon.h"
#include "popup/Style.h"

namespace zelko {

void App::showTrayIcon() {
    // Zelko's own item appears whenever a panel does, before or after Zelko
    // starts; Qt's looks for a panel once.
    if (platform::StatusNotifierItem::preferred()) {
        statusItem_ = new platform::StatusNotifierItem(this);
        statusItem_->setToolTip("Zelko");
        // Only from hosts that cannot show a menu read over D-Bus: X11 lets
        // Zelko open it at the icon, Wayland would open it as a window in the
        // middle of the screen, so the actions window serves there.
        connect(statusItem_, &platform::StatusNotifierItem::menuRequested, this, [this](QPoint at) {
            if (QGuiApplication::platformName() != "xcb") return showActions();
            if (menu_) menu_->popup(at);
        });
        return paintStatusItem();
    }
    // Qt's own icon is an XEmbed one, which only an X11 tray holds; on any
    // other platform (Wayland without a session bus, no display at all) it
    // would show nowhere, and Qt warns that it cannot follow an X11 tray.
    if (QGuiApplication::platformName() != "xcb") return;
    item_ = new QSystemTrayIcon(this);
    paintStatusItem();
    item_->setToolTip("Zelko");
    // A left click opens the menu too: most trays only send it a right click.
    connect(item_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && menu_) menu_->popup(QCursor::pos());
    });
    item_->show();
}

void App::paintStatusItem() {
    if (!item_ && !statusItem_) return;
    // Trays other than Plasma's draw the picture as it is, and a panel's
    // shade need not follow the desktop's preference: the bubble is white on
    // a dark desktop, black on a light one and the panel's text colour when
    // the desktop states no preference, and its contrasting ring and letter
    // keep it in sight on a panel of either shade.
    const QColor colour = darkPreference_ ? (*darkPreference_ ? QColor(Qt::white) : QColor(Qt::black))
                                          : QGuiApplication::palette().color(QPalette::WindowText);
    const QIcon icon = Icon::trayIcon(colour);
    if (item_) item_->setIcon(icon);
    if (statusItem_) statusItem_->setIcon(icon);
}

void App::setDarkPreference(std::optional<bool> dark) {
    darkPreference_ = dark;
    // Qt takes the palette of the desktop's theme, which on many desktops
    // ignores the preference; every window Zelko shows (the popup, the menu,
    // the dialogs, the welcome) takes the application's palette, which
    // follows it.
    if (!desktopPalette_) desktopPalette_ = QApplication::palette();
    QApplication::setPalette(Style::following(*desktopPalette_, dark));
    // Windows made before keep the palette they were made with until they
    // are told to take the application's again (the menu, a dialog open
    // while the preference changes).
    for (QWidget* window : QApplication::topLevelWidgets())
        if (!window->testAttribute(Qt::WA_SetPalette)) window->setPalette(QPalette());
    paintStatusItem();
}

std::vector<Menu::Item> App::menuItems() {
    return Menu::items(keySaved_, platform_.autostartEnabled(), hotKey_.value_or(platform::HotKey{}));
}

void App::buildMenu() {
    auto menu = std::make_unique<QMenu>();
    for (const Menu::Item& entry : menuItems()) {
        if (entry.title.empty()) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromStdString(entry.title));
        action->setCheckable(entry.checkable);
        action->setChecked(entry.checked);
        connect(action, &QAction::triggered, this, [this, choice = entry.action] { runMenuAction(choice); });
    }
    // Whatever changed outside Zelko (the autostart entry, the keyring) shows
    // each time the menu opens.
    connect(menu.get(), &QMenu::aboutToShow, this, [this] {
        updateMenu();
        refreshKeyState();
    });
    if (item_) item_->setContextMenu(menu.get());
    if (statusItem_) statusItem_->setMenu(menu.get());
    // The old menu may be the one whose action is running right now.
    if (menu_) menu_.release()->deleteLater();
    menu_ = std::move(menu);
}

void App::updateMenu() {
    const std::vector<Menu::Item> items = menuItems();
    if (menu_) {
        const QList<QAction*> actions = menu_->actions();
        for (qsizetype index = 0; index < actions.size() && index < static_cast<qsizetype>(items.size()); ++index) {
            if (items[index].title.empty()) continue;
            actions[index]->setText(QString::fromStdString(items[index].title));
            actions[index]->setChecked(items[index].checked);
        }
    }
    if (actionsWindow_ && actionsWindow_->isVisible()) actionsWindow_->present(items, hotKey_.value_or(platform::HotKey{}));
}

void App::runMenuAction(Menu::Action action) {
    switch (action) {
    case Menu::Action::translate:
        return grabFromMenu();
    case Menu::Action::askForKey:
        return askForKey();
    case Menu::Action::toggleLogin:
        return toggleLogin();
    case Menu::Action::quit:
        QCoreApplication::quit();
        return;
    case Menu::Action::none:
        return;
    }
}

void App::showActions() {
    if (!actionsWindow_) {
        actionsWindow_ = new Dialogs::ActionsWindow([this](Menu::Action action) { runMenuAction(action); });
        actionsWindow_->setAttribute(Qt::WA_DeleteOnClose);
    }
    actionsWindow_->present(menuItems(), hotKey_.value_or(platform::HotKey{}));
    focus(actionsWindow_);
    refreshKeyState();
}

void App::toggleLogin() {
    Menu::toggleLogin(platform_);
    updateMenu();
}

}  // namespace zelko
