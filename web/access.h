// Who may reach the browser companion: login sessions, the slowing of failed logins
// per address, and the checks of a WebSocket upgrade's Host and Origin. Times are
// passed in, so the rules can be tried without waiting.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QString>
#include <chrono>
#include <map>

namespace tomq::web {

using Clock = std::chrono::steady_clock;

inline constexpr char kSessionCookie[] = "tomq_session";

// Random session tokens kept in memory; a session lasts 12 hours from login. At most
// 64 live at once: a new login pushes out the oldest.
class SessionStore {
 public:
  static constexpr std::chrono::hours kLifetime{12};
  static constexpr int kMaxSessions = 64;

  QByteArray create(Clock::time_point now);
  bool valid(const QByteArray& token, Clock::time_point now);
  void remove(const QByteArray& token);
  int size() const { return static_cast<int>(sessions_.size()); }

 private:
  std::map<QByteArray, Clock::time_point> sessions_;  // token, expiry
};

// Failed logins make the address wait before its next try: 1 s after the first,
// doubling up to 60 s. A success clears the address. At most 1024 addresses are
// remembered; the stalest is forgotten first.
class LoginThrottle {
 public:
  static constexpr std::chrono::seconds kFirstWait{1};
  static constexpr std::chrono::seconds kLongestWait{60};

  // How long the address must still wait (zero: it may try now).
  Clock::duration wait(const QHostAddress& from, Clock::time_point now) const;
  void failed(const QHostAddress& from, Clock::time_point now);
  void succeeded(const QHostAddress& from);

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point until;
  };
  std::map<QString, Entry> entries_;
};

// The value of one cookie in a Cookie header; empty when absent.
QByteArray cookieValue(const QByteArray& header, const QByteArray& name);

// The Set-Cookie value of a new session.
QByteArray sessionCookie(const QByteArray& token, bool secure);

// A WebSocket upgrade is let in only when its Origin is this very server as the
// browser reached it (scheme, host and port of the Host header). Without a password
// the server listens on loopback only, and the Host must then be a loopback name,
// so a page from elsewhere that rebinds a name to 127.0.0.1 is turned away.
bool originAllowed(const QByteArray& origin, const QByteArray& host, bool tls);
bool loopbackHost(const QByteArray& host);

// Whether an address is in 127.0.0.0/8 or is ::1.
bool isLoopback(const QHostAddress& address);

}  // namespace tomq::web
