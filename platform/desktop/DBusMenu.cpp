/*
 * Turns the actions of one QMenu into a flat menu on the bus: entry 0 is the root and every action
 * is a direct child of it. Hosts' calls read the live actions through propertiesOf(), so no copy
 * of the menu has to be kept in step. In the other direction, DBusMenu filters the menu's action
 * events and calls changed(), which gathers a burst of them into one announce() that raises the
 * revision and emits LayoutUpdated. Clicks come in through Event or EventGroup and trigger the
 * action from the event loop.
 */
#include "desktop/DBusMenu.h"

#include <QAction>
#include <QDBusArgument>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <optional>
#include <stdexcept>

namespace zelko::platform {

// One entry and, to the depth asked for, its children: (ia{sv}av), each
// child a variant holding the same structure.
struct MenuLayout {
    int id = 0;
    QVariantMap properties;
    QList<MenuLayout> children;
};

struct MenuItemProperties { int id = 0; QVariantMap properties; };
struct MenuEvent { int id = 0; QString eventId; QDBusVariant data; uint timestamp = 0; };

}  // namespace zelko::platform

// These stand at global scope, as the macro requires, and ahead of the operators below, which put
// a MenuLayout into a QVariant.
Q_DECLARE_METATYPE(zelko::platform::MenuLayout)
Q_DECLARE_METATYPE(zelko::platform::MenuItemProperties)
Q_DECLARE_METATYPE(zelko::platform::MenuEvent)

namespace zelko::platform {

namespace {
// A structure of plain fields travels field by field.
template <typename... Fields>
QDBusArgument& write(QDBusArgument& argument, const Fields&... fields) {
    argument.beginStructure();
    (argument << ... << fields);
    argument.endStructure();
    return argument;
}

// The counterpart of write(). Both walk the fields in the order given, so the two operators of a
// type must list them alike: a MenuEvent is (isvu) in either direction.
template <typename... Fields>
const QDBusArgument& read(const QDBusArgument& argument, Fields&... fields) {
    argument.beginStructure();
    (argument >> ... >> fields);
    argument.endStructure();
    return argument;
}
}  // namespace

// Recursion runs through QtDBus: wrapping a child in a variant makes it call this operator again
// for the child. The array is opened with the variant type so that an entry without children still
// carries the signature av.
QDBusArgument& operator<<(QDBusArgument& argument, const MenuLayout& layout) {
    argument.beginStructure();
    argument << layout.id << layout.properties;
    argument.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const MenuLayout& child : layout.children) argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

// Mirrors the operator above. The children are cleared first because the target may already hold
// some, and qdbus_cast comes back here for each nested structure.
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuLayout& layout) {
    argument.beginStructure();
    argument >> layout.id >> layout.properties;
    layout.children.clear();
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        layout.children.append(qdbus_cast<MenuLayout>(child.variant()));
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const MenuItemProperties& item) {
    return write(argument, item.id, item.properties);
}

const QDBusArgument& operator>>(const QDBusArgument& argument, MenuItemProperties& item) {
    return read(argument, item.id, item.properties);
}

QDBusArgument& operator<<(QDBusArgument& argument, const MenuEvent& event) {
    return write(argument, event.id, event.eventId, event.data, event.timestamp);
}

const QDBusArgument& operator>>(const QDBusArgument& argument, MenuEvent& event) {
    return read(argument, event.id, event.eventId, event.data, event.timestamp);
}

namespace {
// Where each action keeps its entry's number, which stays the same for the
// action's life.
constexpr const char* idProperty = "zelkoDBusMenuId";

// Qt marks the mnemonic with '&', the protocol with '_'.
QString label(const QString& text) {
    // For example "&Save_as" becomes "_Save__as" and "A && B" becomes "A & B". A single '&' at the
    // very end marks no letter and is dropped.
    QString converted;
    for (qsizetype index = 0; index < text.size(); ++index) {
        if (text[index] == '_') converted += "__";
        else if (text[index] != '&') converted += text[index];
        // "&&" is an ampersand; "&" marks the next letter as the mnemonic.
        else if (index + 1 < text.size()) converted += text[++index] == '&' ? QString("&") : QString("_") + text[index];
    }
    return converted;
}

// Keeps the properties a host named; an empty list means it wants them all. The map is the
// function's own copy, and erase() returns the following entry, so the loop moves on in both
// branches.
QVariantMap only(QVariantMap properties, const QStringList& names) {
    if (names.isEmpty()) return properties;
    for (auto entry = properties.begin(); entry != properties.end();)
        entry = names.contains(entry.key()) ? std::next(entry) : properties.erase(entry);
    return properties;
}
}  // namespace

// The object hosts talk to; its names are the protocol's own, since QtDBus
// exports them as they are spelt here.
class DBusMenuObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
public:
    explicit DBusMenuObject(QObject* parent) : QObject(parent) {}

    uint version() const { return 3; }
    QString textDirection() const { return QGuiApplication::isRightToLeft() ? "rtl" : "ltr"; }
    QString status() const { return "normal"; }
    QStringList iconThemePath() const { return {}; }

    // Announces a new layout once the present round of changes is over.
    void changed() {
        // Ten retitled actions in one handler cost a single LayoutUpdated: the first sets pending_
        // and starts the timer, the other nine return here. The timer fires only when control is
        // back in the event loop.
        if (pending_) return;
        pending_ = true;
        QTimer::singleShot(0, this, [this] { announce(); });
    }

    // Becomes null by itself when the menu is deleted, so methods test it before use and then
    // answer as for an empty menu.
    QPointer<QMenu> menu;

public slots:
    // The return value is the first output and layout the second. Only the root has children, so a
    // depth of 1 and one of -1 give the same answer, and 0 leaves them out. After refuse() the
    // error is the reply and the returned revision is not sent. In the loop propertiesOf() can be
    // dereferenced, since idOf() has just numbered an action that is in the menu.
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                   zelko::platform::MenuLayout& layout) {
        const std::optional<QVariantMap> properties = propertiesOf(parentId);
        if (!properties) {
            refuse(parentId);
            return revision_;
        }
        layout = {parentId, only(*properties, propertyNames), {}};
        if (parentId == 0 && recursionDepth != 0 && menu)
            for (QAction* action : menu->actions())
                layout.children.append({idOf(action), only(*propertiesOf(idOf(action)), propertyNames), {}});
        return revision_;
    }

    // Numbers that match no entry are left out of the answer rather than refused, so the result
    // may be shorter than the request. The root is included only when asked for by its number.
    QList<zelko::platform::MenuItemProperties> GetGroupProperties(const QList<int>& ids,
                                                                  const QStringList& propertyNames) {
        QList<int> wanted = ids;
        // No numbers asks for every entry.
        if (wanted.isEmpty() && menu)
            for (QAction* action : menu->actions()) wanted.append(idOf(action));
        QList<MenuItemProperties> found;
        for (int id : wanted)
            if (const std::optional<QVariantMap> properties = propertiesOf(id))
                found.append({id, only(*properties, propertyNames)});
        return found;
    }

    QDBusVariant GetProperty(int id, const QString& name) {
        const std::optional<QVariantMap> properties = propertiesOf(id);
        if (!properties || !properties->contains(name)) {
            sendErrorReply(QDBusError::InvalidArgs, QString("menu entry %1 has no property %2").arg(id).arg(name));
            return {};
        }
        return QDBusVariant(properties->value(name));
    }

    // An event other than "clicked" is accepted without effect as long as the entry exists.
    void Event(int id, const QString& eventId, const QDBusVariant&, uint) {
        if (!propertiesOf(id)) return refuse(id);
        if (eventId == "clicked") click(id);
    }

    // One unknown entry does not stop the others: with events for 3 and 99 where only 3 exists, 3
    // is clicked and [99] is returned. The call fails only if every event named an unknown entry;
    // an empty list succeeds.
    QList<int> EventGroup(const QList<zelko::platform::MenuEvent>& events) {
        QList<int> unknown;
        for (const MenuEvent& event : events) {
            if (!propertiesOf(event.id)) unknown.append(event.id);
            else if (event.eventId == "clicked") click(event.id);
        }
        if (!events.isEmpty() && unknown.size() == events.size())
            sendErrorReply(QDBusError::InvalidArgs, "none of these menu entries exists");
        return unknown;
    }

    bool AboutToShow(int id) {
        if (propertiesOf(id)) return prepare(id);
        refuse(id);
        return false;
    }

    // QtDBus exports the non-const reference as a second output, after the returned list.
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
        QList<int> updatesNeeded;
        for (int id : ids) {
            if (!propertiesOf(id)) idErrors.append(id);
            else if (prepare(id)) updatesNeeded.append(id);
        }
        return updatesNeeded;
    }

signals:
    void LayoutUpdated(uint revision, int parent);

private:
    // Numbers are handed out on first sight, starting at 1 because 0 is the root, and are not used
    // again by this object. A host holding the number of a removed action therefore finds nothing
    // instead of hitting a newer one.
    int idOf(QAction* action) {
        QVariant id = action->property(idProperty);
        if (!id.isValid()) {
            id = ++lastId_;
            action->setProperty(idProperty, id);
        }
        return id.toInt();
    }

    // An action not yet numbered reads as 0 here, which cannot match because id is above 0.
    QAction* actionOf(int id) {
        if (!menu || id <= 0) return nullptr;
        for (QAction* action : menu->actions())
            if (action->property(idProperty).toInt() == id) return action;
        return nullptr;
    }

    // An entry's properties, none when there is no such entry.
    std::optional<QVariantMap> propertiesOf(int id) {
        if (id == 0) return QVariantMap{{"children-display", "submenu"}};
        QAction* action = actionOf(id);
        if (!action) return std::nullopt;
        QVariantMap properties{{"enabled", action->isEnabled()}, {"visible", action->isVisible()}};
        // Separators leave early, with no label or toggle state.
        if (action->isSeparator()) {
            properties["type"] = "separator";
            return properties;
        }
        properties["label"] = label(action->text());
        if (action->isCheckable()) {
            properties["toggle-type"] = "checkmark";
            properties["toggle-state"] = action->isChecked() ? 1 : 0;
        }
        return properties;
    }

    // Lets the program bring its titles up to date before a host shows the
    // menu; whether the layout changed, which the host then reads again.
    bool prepare(int id) {
        // Slots of aboutToShow run inside the emit, and their changes reach changed() through the
        // event filter. Calling announce() directly, instead of waiting for its timer, makes the
        // new revision visible to the comparison: 4 before and 5 after returns true. The timer
        // then finds nothing pending. Single entries have no submenu to prepare.
        if (id != 0 || !menu) return false;
        const uint before = revision_;
        emit menu->aboutToShow();
        announce();
        return revision_ != before;
    }

    void refuse(int id) { sendErrorReply(QDBusError::InvalidArgs, QString("no menu entry %1").arg(id)); }

    void click(int id) {
        // A disabled entry is ignored without an error. The action is the timer's context, so
        // deleting it before the timer fires cancels the trigger.
        QAction* action = actionOf(id);
        if (!action || !action->isEnabled()) return;
        // After the reply: the action may open a dialog that waits for the
        // user, and the host waits for this call.
        QTimer::singleShot(0, action, &QAction::trigger);
    }

    // Called by the timer and by prepare(); whichever comes first does the work. Parent 0 tells
    // hosts that the whole tree has to be read again.
    void announce() {
        if (!pending_) return;
        pending_ = false;
        ++revision_;
        emit LayoutUpdated(revision_, 0);
    }

    // Goes out with both GetLayout and LayoutUpdated, so that a host can tell whether the layout
    // it holds is current.
    uint revision_ = 1;
    int lastId_ = 0;
    bool pending_ = false;
};

DBusMenu::DBusMenu(QDBusConnection bus, QString path) : bus_(std::move(bus)), path_(std::move(path)) {
    // The types are registered before the object is exported, because QtDBus needs their
    // signatures to offer the slots that use them.
    qDBusRegisterMetaType<MenuLayout>();
    qDBusRegisterMetaType<MenuItemProperties>();
    qDBusRegisterMetaType<QList<MenuItemProperties>>();
    qDBusRegisterMetaType<MenuEvent>();
    qDBusRegisterMetaType<QList<MenuEvent>>();
    exported_ = new DBusMenuObject(this);
    const auto everything = QDBusConnection::ExportAllProperties | QDBusConnection::ExportAllSlots |
                            QDBusConnection::ExportAllSignals;
    if (!bus_.registerObject(path_, exported_, everything))
        throw std::runtime_error("cannot export the tray menu at " + path_.toStdString() + ": " +
                                 bus_.lastError().message().toStdString());
}

DBusMenu::~DBusMenu() { bus_.unregisterObject(path_); }

// The old menu is let go before the new one is followed, so its events no longer count as changes
// and setting the same menu twice does not connect it twice. Even a null menu is announced, which
// makes hosts drop the entries they show.
void DBusMenu::setMenu(QMenu* menu) {
    if (exported_->menu) {
        exported_->menu->removeEventFilter(this);
        disconnect(exported_->menu, nullptr, this, nullptr);
    }
    exported_->menu = menu;
    if (menu) {
        menu->installEventFilter(this);
        connect(menu, &QObject::destroyed, this, [this] { exported_->changed(); });
    }
    exported_->changed();
}

// Only watches: the event goes on to the menu. ActionChanged covers an action's text, enabled,
// visible and checked state.
bool DBusMenu::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == exported_->menu &&
        (type == QEvent::ActionAdded || type == QEvent::ActionRemoved || type == QEvent::ActionChanged))
        exported_->changed();
    return QObject::eventFilter(watched, event);
}

}  // namespace zelko::platform

#include "DBusMenu.moc"
