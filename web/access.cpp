/*
 * Keeps login sessions and failed-login waits in memory and does the string and address checks on
 * a request. SessionStore and LoginThrottle each hold a bounded map with no timer behind it, so an
 * expired entry stays until a later call drops it. The other functions keep no state;
 * loopbackHost() cuts a Host down to its name and leaves the address test to isLoopback().
 */
#include "web/access.h"

#include <QRandomGenerator>
#include <QUrl>
#include <algorithm>

namespace tomq::web {

QByteArray SessionStore::create(Clock::time_point now) {
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    it = it->second <= now ? sessions_.erase(it) : std::next(it);
  }
  // Expired sessions are already gone here, so a live one is pushed out only when the store is
  // really full. Every expiry is the login time plus the same kLifetime, so the smallest expiry
  // marks the oldest login.
  if (static_cast<int>(sessions_.size()) >= kMaxSessions) {
    sessions_.erase(
        std::min_element(sessions_.begin(), sessions_.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; }));
  }
  quint32 words[8];
  QRandomGenerator::system()->fillRange(words);
  // Eight 32-bit words are 32 bytes, so the token is 64 hex digits and needs no quoting in a
  // cookie.
  const QByteArray token = QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
  sessions_[token] = now + kLifetime;
  return token;
}

bool SessionStore::valid(const QByteArray& token, Clock::time_point now) {
  const auto it = sessions_.find(token);
  if (it == sessions_.end()) return false;
  if (it->second <= now) {
    sessions_.erase(it);
    return false;
  }
  // The expiry is left as it was: using a session does not prolong it.
  return true;
}

void SessionStore::remove(const QByteArray& token) { sessions_.erase(token); }

Clock::duration LoginThrottle::wait(const QHostAddress& from, Clock::time_point now) const {
  const auto it = entries_.find(from.toString());
  if (it == entries_.end() || it->second.until <= now) return Clock::duration::zero();
  return it->second.until - now;
}

void LoginThrottle::failed(const QHostAddress& from, Clock::time_point now) {
  constexpr std::size_t kMaxAddresses = 1024;
  const QString key = from.toString();
  if (!entries_.count(key) && entries_.size() >= kMaxAddresses) {
    entries_.erase(std::min_element(
        entries_.begin(), entries_.end(),
        [](const auto& a, const auto& b) { return a.second.until < b.second.until; }));
  }
  Entry& e = entries_[key];
  e.failures = std::min(e.failures + 1, 16);
  // The waits run 1, 2, 4, 8, 16 and 32 s; the seventh failure's 64 s is cut to 60. The count
  // outlives the wait, so a failure after it has run out still doubles.
  const Clock::duration wait =
      std::min<Clock::duration>(kFirstWait * (1 << std::min(e.failures - 1, 6)), kLongestWait);
  e.until = now + wait;
}

void LoginThrottle::succeeded(const QHostAddress& from) { entries_.erase(from.toString()); }

QByteArray cookieValue(const QByteArray& header, const QByteArray& name) {
  for (const QByteArray& part : header.split(';')) {
    const QByteArray p = part.trimmed();
    const auto eq = p.indexOf('=');
    // Splitting at the first '=' lets the value hold more of them.
    if (eq > 0 && p.left(eq).trimmed() == name) return p.mid(eq + 1).trimmed();
  }
  return {};
}

QByteArray sessionCookie(const QByteArray& token, bool secure) {
  QByteArray c = QByteArray(kSessionCookie) + '=' + token +
                 "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" +
                 QByteArray::number(std::chrono::seconds(SessionStore::kLifetime).count());
  if (secure) c += "; Secure";
  return c;
}

bool originAllowed(const QByteArray& origin, const QByteArray& host, bool tls) {
  if (origin.isEmpty() || host.isEmpty()) return false;
  return origin == QByteArray(tls ? "https://" : "http://") + host;
}

bool isLoopback(const QHostAddress& address) {
  bool v4 = false;
  const quint32 a = address.toIPv4Address(&v4);
  if (v4) return (a >> 24) == 127;
  return address == QHostAddress::LocalHostIPv6;
}

bool loopbackHost(const QByteArray& host) {
  // host[:port]; an IPv6 literal comes in brackets
  QByteArray name = host;
  if (name.startsWith('[')) {
    const auto close = name.indexOf(']');
    if (close < 0) return false;
    // "[::1]:8080" becomes "::1"; the brackets keep the address's own colons apart from the
    // port's.
    name = name.mid(1, close - 1);
  } else if (const auto colon = name.lastIndexOf(':'); colon >= 0) {
    name = name.left(colon);
  }
  if (name.compare("localhost", Qt::CaseInsensitive) == 0) return true;
  const QHostAddress a(QString::fromLatin1(name));
  return !a.isNull() && isLoopback(a);
}

}  // namespace tomq::web
