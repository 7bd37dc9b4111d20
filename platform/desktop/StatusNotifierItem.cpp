#include "desktop/StatusNotifierItem.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QtEndian>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "base/Directories.h"
#include "desktop/DBusMenu.h"

namespace zelko::platform {

namespace {
const QString watcherService = "org.kde.StatusNotifierWatcher";
const QString watcherPath = "/StatusNotifierWatcher";
const QString itemPath = "/StatusNotifierItem";
const QString menuPath = "/StatusNotifierMenu";
// The names tray hosts own, e.g. org.kde.StatusNotifierHost-1234.
const QString hostPrefix = "org.kde.StatusNotifierHost-";
constexpr int answerMilliseconds = 5000;
// The sizes drawn for hosts when the icon lists none: panels run from 16
// to about 48 pixels, and a host scales the nearest one.
const QList<QSize> defaultSizes = {{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}};
}  // namespace

// One picture of the icon as the protocol carries it: ARGB32 pixels, each in
// network byte order.
struct IconImage {
    int width = 0;
    int height = 0;
    QByteArray pixels;
};

struct ToolTipValue {
    QString iconName;
    QList<IconImage> images;
    QString title;
    QString text;
};

QDBusArgument& operator<<(QDBusArgument& argument, const IconImage& image) {
    argument.beginStructure();
    argument << image.width << image.height << image.pixels;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, IconImage& image) {
    argument.beginStructure();
    argument >> image.width >> image.height >> image.pixels;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const ToolTipValue& tip) {
    argument.beginStructure();
    argument << tip.iconName << tip.images << tip.title << tip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ToolTipValue& tip) {
    argument.beginStructure();
    argument >> tip.iconName >> tip.images >> tip.title >> tip.text;
    argument.endStructure();
    return argument;
}

}  // namespace zelko::platform

Q_DECLARE_METATYPE(zelko::platform::IconImage)
Q_DECLARE_METATYPE(zelko::platform::ToolTipValue)

namespace zelko::platform {

namespace {
QList<IconImage> imagesOf(const QIcon& icon) {
    QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty()) sizes = defaultSizes;
    QList<IconImage> images;
    for (const QSize& size : sizes) {
        const QImage image = icon.pixmap(size, 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull()) continue;
        IconImage converted{image.width(), image.height(), QByteArray(image.width() * image.height() * 4, '\0')};
        auto* out = reinterpret_cast<uchar*>(converted.pixels.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x, out += 4) qToBigEndian<quint32>(line[x], out);
        }
        images.append(converted);
    }
    return images;
}
}  // namespace

// The object hosts talk to. Its property, method and signal names are the
// protocol's own, since QtDBus exports them as they are spelt here.
class StatusNotifierObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(QString IconThemePath READ iconThemePath)
    Q_PROPERTY(QList<zelko::platform::IconImage> IconPixmap READ iconPixmap)
    Q_PROPERTY(zelko::platform::ToolTipValue ToolTip READ toolTip)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
public:
    explicit StatusNotifierObject(StatusNotifierItem* item) : QObject(item), item_(item) {}

    QString id() const { return "zelko"; }
    QString category() const { return "ApplicationStatus"; }
    QString status() const { return "Active"; }
    QString title() const { return "Zelko"; }
    // Plasma draws a symbolic icon it is given by name in its panel's text
    // colour; every other host is given none, so that it draws the pixmaps
    // (which stand out on any panel) rather than the theme's file in its
    // fixed near-black.
    QString iconName() const { return hostRecolours ? themeName : QString(); }
    // Where the theme's file is when Zelko runs from a folder of its own
    // rather than the system's.
    QString iconThemePath() const { return hostRecolours ? themePath : QString(); }
    QList<IconImage> iconPixmap() const { return images; }
    ToolTipValue toolTip() const { return {{}, {}, toolTipTitle, {}}; }
    QDBusObjectPath menu() const { return QDBusObjectPath(menuPath); }
    // Hosts that honour it (waybar) open the menu themselves on a left
    // click, at the icon; a menu the program opened on Wayland could not be
    // placed there.
    bool itemIsMenu() const { return true; }

    QList<IconImage> images;
    QString themeName;
    QString themePath;
    bool hostRecolours = false;
    QString toolTipTitle;

public slots:
    // Plasma 5.27 reads no ItemIsMenu and sends a left click here; when the
    // call fails it opens the menu at the icon, which is what Zelko wants.
    void Activate(int, int) {
        sendErrorReply(QDBusError::NotSupported, "Zelko's icon has no action of its own: it opens its menu");
    }
    void ContextMenu(int x, int y) { emit item_->menuRequested({x, y}); }
    // A middle click and the wheel mean nothing to Zelko.
    void SecondaryActivate(int, int) {}
    void Scroll(int, const QString&) {}

signals:
    void NewIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    StatusNotifierItem* item_;
};

bool StatusNotifierItem::preferred() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    if (QGuiApplication::platformName() == "wayland") return true;
    const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(watcherService);
    return owned.isValid() && owned.value();
}

StatusNotifierItem::StatusNotifierItem(QObject* parent) : QObject(parent) {
    qDBusRegisterMetaType<IconImage>();
    qDBusRegisterMetaType<QList<IconImage>>();
    qDBusRegisterMetaType<ToolTipValue>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) throw std::runtime_error("the tray icon needs the session bus, which is not reachable");
    menu_ = std::make_unique<DBusMenu>(bus, menuPath);
    exported_ = new StatusNotifierObject(this);
    exported_->toolTipTitle = "Zelko";
    const std::string folder = Directories::executableFolder();
    if (!folder.empty())
        exported_->themePath =
            QString::fromStdString((std::filesystem::path(folder).parent_path() / "share" / "icons").string());
    const auto everything = QDBusConnection::ExportAllProperties | QDBusConnection::ExportAllSlots |
                            QDBusConnection::ExportAllSignals;
    if (!bus.registerObject(itemPath, exported_, everything))
        throw std::runtime_error("cannot export the tray icon at " + itemPath.toStdString() + ": " +
                                 bus.lastError().message().toStdString());
    // The name the protocol suggests, which every host accepts: the watcher
    // drops the item when this name goes with the process.
    serviceName_ = QString("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
    if (!bus.registerService(serviceName_))
        throw std::runtime_error("cannot take the bus name " + serviceName_.toStdString() + ": " +
                                 bus.lastError().message().toStdString());

    // A panel started later, or restarted, brings a watcher with a new owner
    // that knows nothing of this item.
    auto* watcher = new QDBusServiceWatcher(watcherService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                if (!owner.isEmpty()) return registerWithWatcher();
                registered_ = false;
                setHost(false, ++attempt_);
            });
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
        bus.connect(watcherService, watcherPath, watcherService, signal, this, SLOT(hostsChanged()));
    auto* hosts = new QDBusServiceWatcher("org.kde*", bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(hosts, &QDBusServiceWatcher::serviceOwnerChanged, this, [this](const QString& name) {
        if (name.startsWith(hostPrefix)) hostsChanged();
    });
    registerWithWatcher();
}

StatusNotifierItem::~StatusNotifierItem() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(serviceName_);
    bus.unregisterObject(itemPath);
}

void StatusNotifierItem::setIcon(const QIcon& icon) {
    exported_->images = imagesOf(icon);
    exported_->themeName = icon.name();
    emit exported_->NewIcon();
}

void StatusNotifierItem::setToolTip(const QString& title) {
    exported_->toolTipTitle = title;
    emit exported_->NewToolTip();
}

void StatusNotifierItem::setMenu(QMenu* menu) { menu_->setMenu(menu); }

void StatusNotifierItem::registerWithWatcher() {
    const unsigned attempt = ++attempt_;
    registered_ = false;
    // Decided before the host first reads the icon.
    const bool plasma = watcherInPlasma();
    if (plasma != exported_->hostRecolours) {
        exported_->hostRecolours = plasma;
        emit exported_->NewIcon();
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(watcherService, watcherPath, watcherService, "RegisterStatusNotifierItem");
    call << serviceName_;
    // A watcher that the bus would start on demand is no panel.
    call.setAutoStartService(false);
    auto* answer = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, answerMilliseconds), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this, attempt](QDBusPendingCallWatcher* reply) {
        reply->deleteLater();
        if (attempt != attempt_) return;
        if (reply->isError()) {
            // No watcher at all is the ordinary desktop without a tray.
            const QDBusError error = reply->error();
            const bool noWatcher = error.type() == QDBusError::ServiceUnknown ||
                                   error.name() == "org.freedesktop.DBus.Error.NameHasNoOwner";
            if (!noWatcher)
                qWarning("zelko: the tray did not take the icon: %s", qPrintable(error.message()));
            return setHost(false, attempt);
        }
        registered_ = true;
        readHost(attempt);
    });
}

void StatusNotifierItem::hostsChanged() {
    if (registered_) readHost(attempt_);
}

void StatusNotifierItem::readHost(unsigned attempt) {
    QDBusMessage get =
        QDBusMessage::createMethodCall(watcherService, watcherPath, "org.freedesktop.DBus.Properties", "Get");
    get << watcherService << QString("IsStatusNotifierHostRegistered");
    get.setAutoStartService(false);
    auto* answer = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get, answerMilliseconds), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this, attempt](QDBusPendingCallWatcher* reply) {
        reply->deleteLater();
        if (attempt != attempt_) return;
        const QDBusMessage message = reply->reply();
        if (message.type() != QDBusMessage::ReplyMessage || message.arguments().isEmpty()) {
            qWarning("zelko: the tray's watcher did not say whether it has a host: %s",
                     qPrintable(reply->error().message()));
            return setHost(false, attempt);
        }
        const bool watcherHasHost = message.arguments().first().value<QDBusVariant>().variant().toBool();
        setHost(watcherHasHost && (!exported_->hostRecolours || plasmaPanelPresent()), attempt);
    });
}

bool StatusNotifierItem::watcherInPlasma() {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    const QString watcher = bus->serviceOwner(watcherService).value();
    return !watcher.isEmpty() && (watcher == bus->serviceOwner("org.kde.kded5").value() ||
                                  watcher == bus->serviceOwner("org.kde.kded6").value());
}

bool StatusNotifierItem::plasmaPanelPresent() {
    // Plasma's watcher runs in kded, apart from the panel, and says that a
    // host is there whatever: there the panel (plasmashell) is known by the
    // host name it owns. Other watchers run inside their panel.
    const QStringList names = QDBusConnection::sessionBus().interface()->registeredServiceNames();
    return std::any_of(names.begin(), names.end(), [](const QString& name) { return name.startsWith(hostPrefix); });
}

void StatusNotifierItem::setHost(bool present, unsigned attempt) {
    if (attempt != attempt_) return;
    const bool changed = !hostKnown_ || present != hostPresent_;
    hostKnown_ = true;
    hostPresent_ = present;
    if (changed) emit hostChanged(present);
}

}  // namespace zelko::platform

#include "StatusNotifierItem.moc"
