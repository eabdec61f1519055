#include "web/access.h"

#include <QRandomGenerator>
#include <QUrl>
#include <algorithm>

namespace tomq::web {

void SessionStore::end(std::map<QByteArray, Clock::time_point>::iterator it) {
  const QByteArray token = it->first;
  sessions_.erase(it);
  if (ended_) ended_(token);
}

QByteArray SessionStore::create(Clock::time_point now) {
  expire(now);
  if (static_cast<int>(sessions_.size()) >= kMaxSessions) {
    end(std::min_element(sessions_.begin(), sessions_.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; }));
  }
  quint32 words[8];
  QRandomGenerator::system()->fillRange(words);
  const QByteArray token = QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
  sessions_[token] = now + lifetime_;
  return token;
}

bool SessionStore::valid(const QByteArray& token, Clock::time_point now) {
  const auto it = sessions_.find(token);
  if (it == sessions_.end()) return false;
  if (it->second <= now) {
    end(it);
    return false;
  }
  return true;
}

void SessionStore::remove(const QByteArray& token) {
  const auto it = sessions_.find(token);
  if (it != sessions_.end()) end(it);
}

std::optional<Clock::time_point> SessionStore::expire(Clock::time_point now) {
  std::optional<Clock::time_point> next;
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    const auto here = it++;
    if (here->second <= now) {
      end(here);
    } else if (!next || here->second < *next) {
      next = here->second;
    }
  }
  return next;
}

void SessionStore::clear() {
  while (!sessions_.empty()) end(sessions_.begin());
}

QString addressKey(const QHostAddress& from) {
  bool v4 = false;
  const quint32 a = from.toIPv4Address(&v4);
  if (v4) return QHostAddress(a).toString();
  Q_IPV6ADDR six = from.toIPv6Address();
  for (int i = 8; i < 16; ++i) six[i] = 0;
  return QHostAddress(six).toString() + QStringLiteral("/64");
}

LoginThrottle::Entry* LoginThrottle::find(const QHostAddress& from) {
  const auto it = entries_.find(addressKey(from));
  return it == entries_.end() ? nullptr : &it->second;
}

const LoginThrottle::Entry* LoginThrottle::find(const QHostAddress& from) const {
  const auto it = entries_.find(addressKey(from));
  return it == entries_.end() ? nullptr : &it->second;
}

LoginThrottle::Entry& LoginThrottle::entry(const QHostAddress& from) {
  constexpr std::size_t kMaxAddresses = 16384;
  const QString key = addressKey(from);
  if (!entries_.count(key) && entries_.size() >= kMaxAddresses) {
    // The stalest of those with no check under way goes.
    auto stalest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->second.checking == 0 &&
          (stalest == entries_.end() || it->second.until < stalest->second.until))
        stalest = it;
    }
    if (stalest != entries_.end()) entries_.erase(stalest);
  }
  return entries_[key];
}

Clock::duration LoginThrottle::wait(const QHostAddress& from, Clock::time_point now) const {
  const Entry* e = find(from);
  if (!e) return Clock::duration::zero();
  if (e->checking > 0) return std::max<Clock::duration>(kFirstWait, e->until - now);
  Clock::duration w = e->until > now ? e->until - now : Clock::duration::zero();
  if (e->failures > 0 && static_cast<int>(recentFailures_.size()) >= kFailuresPerMinute) {
    // Which failures are still in the minute is only known when the next one is
    // counted; the oldest leaves first.
    const Clock::time_point room = recentFailures_.front() + std::chrono::minutes(1);
    if (room > now) w = std::max<Clock::duration>(w, room - now);
  }
  return w;
}

int LoginThrottle::rank(const QHostAddress& from) const {
  const Entry* e = find(from);
  return e ? e->failures + e->busy : 0;
}

void LoginThrottle::refusedBusy(const QHostAddress& from) {
  Entry& e = entry(from);
  e.busy = std::min(e.busy + 1, 1000);
}

void LoginThrottle::began(const QHostAddress& from) { ++entry(from).checking; }

void LoginThrottle::dropped(const QHostAddress& from) {
  Entry* e = find(from);
  if (!e) return;
  e->checking = std::max(0, e->checking - 1);
  e->busy = std::min(e->busy + 1, 1000);
}

void LoginThrottle::failed(const QHostAddress& from, Clock::time_point now) {
  while (!recentFailures_.empty() && recentFailures_.front() + std::chrono::minutes(1) <= now)
    recentFailures_.pop_front();
  recentFailures_.push_back(now);
  while (static_cast<int>(recentFailures_.size()) > kFailuresPerMinute) recentFailures_.pop_front();
  Entry& e = entry(from);
  e.checking = std::max(0, e.checking - 1);
  e.failures = std::min(e.failures + 1, 16);
  const Clock::duration wait =
      std::min<Clock::duration>(kFirstWait * (1 << std::min(e.failures - 1, 6)), kLongestWait);
  e.until = now + wait;
}

void LoginThrottle::succeeded(const QHostAddress& from) { entries_.erase(addressKey(from)); }

QByteArray cookieValue(const QByteArray& header, const QByteArray& name) {
  for (const QByteArray& part : header.split(';')) {
    const QByteArray p = part.trimmed();
    const auto eq = p.indexOf('=');
    // Splitting at the first '=' lets the value hold more of them.
    if (eq > 0 && p.left(eq).trimmed() == name) return p.mid(eq + 1).trimmed();
  }
  return {};
}

QByteArray sessionCookie(const QByteArray& token, bool secure, Clock::duration lifetime) {
  QByteArray c =
      QByteArray(kSessionCookie) + '=' + token + "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" +
      QByteArray::number(std::chrono::duration_cast<std::chrono::seconds>(lifetime).count());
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

std::optional<QByteArray> normalOrigin(const QString& url) {
  const QUrl u(url, QUrl::StrictMode);
  const QString scheme = u.scheme().toLower();
  if (!u.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
      u.host().isEmpty() || !u.userInfo().isEmpty() || u.hasQuery() || u.hasFragment() ||
      (!u.path().isEmpty() && u.path() != QLatin1String("/")))
    return std::nullopt;
  const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
  QString host = u.host(QUrl::FullyEncoded).toLower();
  if (host.contains(u':')) host = u'[' + host + u']';
  QString origin = scheme + QStringLiteral("://") + host;
  if (u.port() >= 0 && u.port() != defaultPort) origin += u':' + QString::number(u.port());
  return origin.toLatin1();
}

QByteArray originHost(const QByteArray& origin) {
  const auto start = origin.indexOf("://");
  return start < 0 ? QByteArray() : origin.mid(start + 3);
}

}  // namespace tomq::web
