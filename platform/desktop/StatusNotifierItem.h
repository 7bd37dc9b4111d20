#pragma once
// The tray icon as a StatusNotifierItem of our own on the session bus, for
// the sessions where Qt's QSystemTrayIcon falls short: Qt looks for a tray
// host once, at its first look, so a program started before the panel (as
// at login) never shows its icon on Wayland. This item registers with
// org.kde.StatusNotifierWatcher now and again every time that name gets a
// new owner, and says whether a tray host shows it.
//
// It provides: the item's properties (Id, Category, Status, Title, the icon
// as pixmaps, ToolTip, Menu, ItemIsMenu), its methods and its NewIcon,
// NewToolTip and NewStatus signals, with the menu exported by DBusMenu. A
// left click always means the menu: Activate answers with an error, which
// makes hosts that ignore ItemIsMenu (Plasma 5.27) open the menu at the
// icon. The icon goes by its theme name only to Plasma, which recolours it;
// other hosts get pixels. It does not provide attention or overlay icons or
// a window id; it uses only the public QtDBus API.
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QString>

#include <memory>

class QMenu;

namespace zelko::platform {

class DBusMenu;
class StatusNotifierObject;

class StatusNotifierItem : public QObject {
    Q_OBJECT
public:
    // Whether the tray icon should be this item rather than QSystemTrayIcon:
    // on Wayland always (Qt's own item never appears if the panel comes after
    // the program), elsewhere when a watcher is on the session bus now (else
    // Qt's XEmbed icon, which follows a tray that appears later); never
    // without a session bus.
    static bool preferred();

    // Exports the item under a bus name of its own and registers it with the
    // watcher. Throws std::runtime_error when the session bus refuses the
    // name or the objects.
    explicit StatusNotifierItem(QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    void setIcon(const QIcon& icon);
    void setToolTip(const QString& title);
    // The menu that hosts show; it may be replaced or deleted at any time.
    void setMenu(QMenu* menu);

    // Whether the watcher has answered since the start (or is known to be
    // absent): until then hostPresent() says nothing yet.
    bool hostKnown() const { return hostKnown_; }
    // Whether the item is registered with a watcher that has a tray host.
    bool hostPresent() const { return hostPresent_; }

    QString serviceName() const { return serviceName_; }

signals:
    // After the first answer, and then whenever a host comes or goes.
    void hostChanged(bool present);
    // The host asked the program to show the menu itself, at this point on
    // the screen: a host that does not read menus over D-Bus.
    void menuRequested(QPoint at);

private slots:
    // A host came or went at the watcher.
    void hostsChanged();

private:
    void registerWithWatcher();
    void readHost(unsigned attempt);
    // Whether the watcher is Plasma's, whose panel recolours icons named by
    // the theme; asks the bus itself, which always answers at once.
    static bool watcherInPlasma();
    // Whether Plasma's panel is there: its watcher says so whatever.
    static bool plasmaPanelPresent();
    void setHost(bool present, unsigned attempt);

    // The object on the bus, a child of this one.
    StatusNotifierObject* exported_ = nullptr;
    std::unique_ptr<DBusMenu> menu_;
    QString serviceName_;
    // Each registration counts up, so that a late answer to an earlier one
    // (from a watcher that has gone since) changes nothing.
    unsigned attempt_ = 0;
    bool registered_ = false;
    bool hostKnown_ = false;
    bool hostPresent_ = false;
};

}  // namespace zelko::platform
