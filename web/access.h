// Who may reach the browser companion: login sessions, the slowing of failed logins
// per address, and the checks of a WebSocket upgrade's Host and Origin. Times are
// passed in, so the rules can be tried without waiting.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>

namespace tomq::web {

using Clock = std::chrono::steady_clock;

inline constexpr char kSessionCookie[] = "tomq_session";

// Random session tokens kept in memory; a session lasts 12 hours from login (less for
// tests). At most 64 live at once: a new login pushes out the oldest. Whoever holds
// something of a session is told when it ends, however it ends: removed, expired,
// pushed out or cleared.
class SessionStore {
 public:
  static constexpr std::chrono::hours kLifetime{12};
  static constexpr int kMaxSessions = 64;
  using Ended = std::function<void(const QByteArray& token)>;

  explicit SessionStore(Clock::duration lifetime = kLifetime) : lifetime_(lifetime) {}
  void onEnded(Ended ended) { ended_ = std::move(ended); }
  Clock::duration lifetime() const { return lifetime_; }

  QByteArray create(Clock::time_point now);
  bool valid(const QByteArray& token, Clock::time_point now);
  void remove(const QByteArray& token);
  // Ends those whose time is up; when the next one ends (nothing when none is left).
  std::optional<Clock::time_point> expire(Clock::time_point now);
  void clear();
  int size() const { return static_cast<int>(sessions_.size()); }

 private:
  void end(std::map<QByteArray, Clock::time_point>::iterator it);
  Clock::duration lifetime_;
  std::map<QByteArray, Clock::time_point> sessions_;  // token, expiry
  Ended ended_;
};

// The key an address counts under: IPv4 whole (also when written as IPv6), IPv6 by
// its /64, since one machine may use any address of its network.
QString addressKey(const QHostAddress& from);

// Failed logins make the address wait before its next try: 1 s after the first,
// doubling up to 60 s, and an address has one check under way at most. A success
// clears the address. Addresses count by addressKey(). At most 16384 addresses are remembered; the
// stalest is forgotten first. Failures are also bounded in total: past kFailuresPerMinute in the
// last minute, every address that has failed waits until the minute makes room, while
// an address without failures is still let try.
class LoginThrottle {
 public:
  static constexpr std::chrono::seconds kFirstWait{1};
  static constexpr std::chrono::seconds kLongestWait{60};
  static constexpr int kFailuresPerMinute = 120;

  // How long the address must still wait (zero: it may try now).
  Clock::duration wait(const QHostAddress& from, Clock::time_point now) const;
  // The rank of the address's next check: its failures and the times it was told the
  // server was busy (0 for one never seen). The lower, the sooner its check runs, so
  // an address that keeps asking falls behind one that asks once.
  int rank(const QHostAddress& from) const;
  // A check for the address begins; wait() stays non-zero until it ends.
  void began(const QHostAddress& from);
  // The check ended without a result: the server was too busy to run it.
  void dropped(const QHostAddress& from);
  // A check was refused at once: the server was too busy to take it.
  void refusedBusy(const QHostAddress& from);
  void failed(const QHostAddress& from, Clock::time_point now);
  void succeeded(const QHostAddress& from);

 private:
  struct Entry {
    int failures = 0;
    int busy = 0;
    int checking = 0;
    Clock::time_point until;
  };
  Entry* find(const QHostAddress& from);
  const Entry* find(const QHostAddress& from) const;
  Entry& entry(const QHostAddress& from);
  std::map<QString, Entry> entries_;
  std::deque<Clock::time_point> recentFailures_;  // within the last minute
};

// The value of one cookie in a Cookie header; empty when absent.
QByteArray cookieValue(const QByteArray& header, const QByteArray& name);

// The Set-Cookie value of a new session.
QByteArray sessionCookie(const QByteArray& token, bool secure,
                         Clock::duration lifetime = SessionStore::kLifetime);

// A WebSocket upgrade is let in only when its Origin is this very server as the
// browser reached it (scheme, host and port of the Host header). Without a password
// the server listens on loopback only, and the Host must then be a loopback name,
// so a page from elsewhere that rebinds a name to 127.0.0.1 is turned away.
bool originAllowed(const QByteArray& origin, const QByteArray& host, bool tls);
bool loopbackHost(const QByteArray& host);

// An origin as a browser sends it ("https://station.example.org", the scheme and host
// in lower case, a default port left out); nothing when `url` is not http(s) with a
// host and at most a port (a path "/" is let by).
std::optional<QByteArray> normalOrigin(const QString& url);
// The host[:port] of an origin, as a Host header names it.
QByteArray originHost(const QByteArray& origin);

// Whether an address is in 127.0.0.0/8 or is ::1.
bool isLoopback(const QHostAddress& address);

}  // namespace tomq::web
