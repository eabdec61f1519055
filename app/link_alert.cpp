/*
 * Turns reports of the link's state into desktop notifications over D-Bus. linkChanged compares
 * each report with the one before and decides whether there is news; notify sends it over a
 * connection of this object's own, opened for the first message and kept until the destructor. The
 * reply comes later through the event loop and leaves the id that the next message replaces.
 */
#include "app/link_alert.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QSettings>
#include <QVariantMap>

namespace tomq {

namespace {
const char* const kService = "org.freedesktop.Notifications";
const char* const kPath = "/org/freedesktop/Notifications";
const char* const kInterface = "org.freedesktop.Notifications";
}  // namespace

// Qt keeps bus connections under process-wide names; the object's address in the name keeps two
// alerts from sharing, and closing, one connection.
LinkAlert::LinkAlert(QString busAddress, QObject* parent)
    : QObject(parent),
      address_(std::move(busAddress)),
      connectionName_(QStringLiteral("tomq-link-alert-%1").arg(reinterpret_cast<quintptr>(this))) {}

LinkAlert::~LinkAlert() {
  if (connected_) QDBusConnection::disconnectFromBus(connectionName_);
}

QString LinkAlert::sessionBusAddress() {
  const QString given = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
  if (!given.isEmpty()) return given;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"))) {
    return QStringLiteral("unix:path=") + runtime + QStringLiteral("/bus");
  }
  return {};
}

bool LinkAlert::enabledIn(const QString& path) {
  const QSettings s(path, QSettings::IniFormat);
  return s.value(QStringLiteral("Desktop/LinkNotifications"), true).toBool();
}

void LinkAlert::linkChanged(bool up, bool wanted, bool windowActive) {
  const bool was = wasUp_;
  // Stored before any return, so a repeated down report finds was false and tells nothing twice.
  wasUp_ = up;
  if (up) {
    if (!lost_) return;
    lost_ = false;
    if (enabled_ && !windowActive)
      notify(QStringLiteral("KDW connected!"), QStringLiteral("The link to the KDW is back."));
    return;
  }
  if (!was || !wanted) return;  // never up, or closed by the operator
  // Set even when no message goes out: a loss seen in the active window is still followed by the
  // notice of the return if the operator has left by then.
  lost_ = true;
  if (enabled_ && !windowActive) {
    notify(QStringLiteral("KDW not found!"),
           QStringLiteral("The link to the KDW was lost; it is being tried again."));
  }
}

void LinkAlert::notify(const QString& summary, const QString& body) {
  if (address_.isEmpty()) return;
  QDBusConnection bus = connected_ ? QDBusConnection(connectionName_)
                                   : QDBusConnection::connectToBus(address_, connectionName_);
  connected_ = true;
  if (!bus.isConnected()) return;
  QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                     QString::fromLatin1(kInterface), QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tomq"));
  // Notify fixes the order and types of these arguments: lastId_ must stay unsigned, 0 asks for a
  // new notification, and -1 leaves the display time to the service.
  call << QStringLiteral("TOMQ") << lastId_ << QStringLiteral("tomq") << summary << body
       << QStringList() << hints << -1;
  // Nobody waits: a missing service answers with an error, which is dropped.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    const QDBusPendingReply<uint> reply = *w;
    if (!reply.isError()) lastId_ = reply.value();
    w->deleteLater();
  });
}

}  // namespace tomq
