#pragma once
// A QMenu's actions exported over com.canonical.dbusmenu, for the tray
// icon: hosts read the menu's layout, open it at the icon themselves and send
// the clicks back, which trigger the actions.
//
// It provides what hosts call: GetLayout, GetGroupProperties, GetProperty,
// Event and EventGroup ("clicked" triggers the action), AboutToShow and
// AboutToShowGroup (which emit the menu's aboutToShow, so that the program
// can bring its titles up to date), the LayoutUpdated signal after any change
// to the actions, and the Version, TextDirection, Status and IconThemePath
// properties. Each entry carries its label, enabled, visible, a check mark
// (toggle-type "checkmark" with toggle-state) or the separator type. It does
// not export submenus, icons, shortcuts or radio groups (Zelko's menu has
// none), nor ItemsPropertiesUpdated: every change is announced as a new
// layout, which hosts read again whole.
#include <QDBusConnection>
#include <QObject>
#include <QString>

class QMenu;

namespace zelko::platform {

class DBusMenuObject;

class DBusMenu : public QObject {
    Q_OBJECT
public:
    // Exports an empty menu at path on bus; throws std::runtime_error when
    // the bus refuses the object.
    DBusMenu(QDBusConnection bus, QString path);
    ~DBusMenu() override;

    // Follows this menu's actions from now on; none exports an empty menu.
    // The menu may be deleted at any time.
    void setMenu(QMenu* menu);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QDBusConnection bus_;
    QString path_;
    // The object on the bus, a child of this one.
    DBusMenuObject* exported_ = nullptr;
};

}  // namespace zelko::platform
