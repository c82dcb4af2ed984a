// The freedesktop notification service (org.freedesktop.Notifications) on
// the session bus. Notify is called without waiting for its answer: show()
// gives an id of our own at once, and the service's id, when it comes, is
// kept beside it to tell which notice a click (ActionInvoked) was on.

#include "notify.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include <unordered_map>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
const QString DefaultAction = QStringLiteral("default");

// How long a question to the bus itself may take, and how long Notify's
// answer is waited for in the background.
constexpr int BusTimeoutMs = 250;
constexpr int NotifyTimeoutMs = 10000;

// The service's signals: QtDBus hands them only to slots named by their
// signature, so they come here and go on as Qt signals.
class ServiceSignals : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void actionInvoked(uint serviceId, const QString &action);
    void notificationClosed(uint serviceId);

public slots:
    void onActionInvoked(uint serviceId, const QString &action) { emit actionInvoked(serviceId, action); }
    void onNotificationClosed(uint serviceId, uint) { emit notificationClosed(serviceId); }
};

} // namespace

struct DesktopNotices::Private
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    quint32 lastId = 0;
    std::unordered_map<quint32, quint32> ours; // the service's id: ours

    // A question to the bus daemon (never to the notification service), with a short timeout.
    QDBusMessage askBus(const QString &method, const QVariantList &arguments) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"), method);
        message.setArguments(arguments);
        return bus.call(message, QDBus::Block, BusTimeoutMs);
    }
};

DesktopNotices::DesktopNotices(QObject *parent)
    : QObject(parent)
    , d_(std::make_unique<Private>())
{
    if (!d_->bus.isConnected())
        return;
    auto *service = new ServiceSignals(this);
    d_->bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), service,
                    SLOT(onActionInvoked(uint, QString)));
    d_->bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), service,
                    SLOT(onNotificationClosed(uint, uint)));
    connect(service, &ServiceSignals::actionInvoked, this, [this](uint serviceId, const QString &action) {
        const auto found = d_->ours.find(serviceId);
        if (found != d_->ours.end() && action == DefaultAction)
            emit clicked(found->second);
    });
    connect(service, &ServiceSignals::notificationClosed, this, [this](uint serviceId) { d_->ours.erase(serviceId); });
}

DesktopNotices::~DesktopNotices() = default;

bool DesktopNotices::available() const
{
    if (!d_->bus.isConnected())
        return false;
    const QDBusMessage owned = d_->askBus(QStringLiteral("NameHasOwner"), {Service});
    if (owned.type() == QDBusMessage::ReplyMessage && owned.arguments().value(0).toBool())
        return true;
    // Not running now, but the bus starts it when asked.
    const QDBusMessage startable = d_->askBus(QStringLiteral("ListActivatableNames"), {});
    return startable.type() == QDBusMessage::ReplyMessage && startable.arguments().value(0).toStringList().contains(Service);
}

quint32 DesktopNotices::show(const QString &title, const QString &text)
{
    if (!available())
        return 0;
    const quint32 id = ++d_->lastId;
    QDBusMessage notify = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("cfd-script-manager")}};
    notify.setArguments({QStringLiteral("CFD Script Manager"), uint(0), QStringLiteral("cfd-script-manager"), title, text,
                         QStringList{DefaultAction, tr("Show")}, hints, int(-1)});
    auto *answer = new QDBusPendingCallWatcher(d_->bus.asyncCall(notify, NotifyTimeoutMs), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this, id](QDBusPendingCallWatcher *call) {
        const QDBusPendingReply<uint> reply = *call;
        if (!reply.isError())
            d_->ours[reply.value()] = id;
        call->deleteLater();
    });
    return id;
}

#include "notify_unix.moc"
