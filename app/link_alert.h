// A desktop notification when the link to the KDW is lost or back while the operator
// looks at another window: the freedesktop notification service on the session bus
// shows "KDW not found!" or "KDW connected!", the texts of the link state label. Only
// a link that was up and went down (or came back after that) is told, never one the
// operator closed. Nothing happens where there is no session bus or no notification
// service; the call never waits for an answer. [Desktop] LinkNotifications=false in
// the program's settings file (TOMQ.conf) switches it off.
#pragma once

#include <QObject>
#include <QString>

namespace tomq {

class LinkAlert : public QObject {
  Q_OBJECT
 public:
  // `busAddress`: the session bus (sessionBusAddress()); empty for none. The bus is
  // reached only when there is something to tell.
  explicit LinkAlert(QString busAddress, QObject* parent = nullptr);
  ~LinkAlert() override;

  // The address of the session bus this process was given, or empty (never one that
  // would have to be started).
  static QString sessionBusAddress();

  // Whether the settings file at `path` lets the alerts go out (the default).
  static bool enabledIn(const QString& path);
  void setEnabled(bool on) { enabled_ = on; }

  // The link came up (up) or went down; `wanted`: the operator still wants it;
  // `windowActive`: the operator is in one of the program's windows.
  void linkChanged(bool up, bool wanted, bool windowActive);

 private:
  void notify(const QString& summary, const QString& body);

  QString address_;
  QString connectionName_;
  bool connected_ = false;
  bool enabled_ = true;
  bool lost_ = false;  // a link that was up went down (not by the operator)
  bool wasUp_ = false;
  uint lastId_ = 0;  // the notification shown last, replaced by the next
};

}  // namespace tomq
