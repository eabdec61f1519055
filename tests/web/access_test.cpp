// Sessions, the slowing of failed logins, the cookie and the checks of a WebSocket
// upgrade's Origin and Host; the password's hash and where it is kept.
#include "web/access.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <set>

#include "web/password.h"

namespace tomq::web {
namespace {

using namespace std::chrono_literals;

TEST(AccessTest, SessionsAreRandomBoundedAndExpire) {
  SessionStore s;
  const auto t0 = Clock::now();
  // Both sessions are created at the same instant, so the two tokens can differ only if they do
  // not depend on the time.
  const QByteArray a = s.create(t0);
  const QByteArray b = s.create(t0);
  EXPECT_NE(a, b);
  // At 256 bits in 64 characters, each character carries four bits.
  EXPECT_EQ(a.size(), 64);  // 256 random bits
  EXPECT_TRUE(s.valid(a, t0 + 1h));
  EXPECT_FALSE(s.valid("", t0));
  // The altered token keeps its length of 64, so it is refused for its content and not for its
  // size.
  EXPECT_FALSE(s.valid(a.left(63) + 'x', t0));
  // The end is exclusive: at exactly `kLifetime` after its creation a session is already over.
  EXPECT_FALSE(s.valid(a, t0 + SessionStore::kLifetime));
  s.remove(b);
  // Asked at t0, when b's time has not run out, so only the removal can explain the refusal.
  EXPECT_FALSE(s.valid(b, t0));

  // A flood of logins pushes out the oldest sessions only.
  SessionStore many;
  const QByteArray first = many.create(t0);
  QByteArray newest;
  // With `first` this makes one session more than the cap. The times a second apart leave no doubt
  // which is the oldest.
  for (int i = 1; i <= SessionStore::kMaxSessions; ++i)
    newest = many.create(t0 + std::chrono::seconds(i));
  EXPECT_EQ(many.size(), SessionStore::kMaxSessions);
  // A session outlives an hour, as checked above, so at 100 s only the cap can have ended this
  // one.
  EXPECT_FALSE(many.valid(first, t0 + 100s));
  EXPECT_TRUE(many.valid(newest, t0 + 100s));
}

TEST(AccessTest, EverySessionEndIsTold) {
  SessionStore s(10s);
  std::set<QByteArray> ended;
  // `insert` reports false for a token already in the set, so a session told as ended twice fails
  // here.
  s.onEnded([&](const QByteArray& token) { EXPECT_TRUE(ended.insert(token).second); });
  const auto t0 = Clock::now();
  const QByteArray first = s.create(t0);
  const QByteArray second = s.create(t0 + 1s);
  // With a life of 10 s the first two ended at 10 s and 11 s. Creating another session is enough
  // to sweep them out and tell of them; no call of `expire` is needed.
  const QByteArray cleared = s.create(t0 + 20s);  // the first two are past their time
  EXPECT_EQ(ended, (std::set<QByteArray>{first, second}));
  ended.clear();
  const QByteArray kept = s.create(t0 + 25s);
  // `expire` returns when the next session ends: `cleared` at 20 + 10 = 30 s comes before `kept`
  // at 35 s. Nothing ends at 26 s.
  EXPECT_EQ(s.expire(t0 + 26s), t0 + 30s);
  s.remove(kept);
  s.remove(kept);  // once only
  // `cleared` is the one session left, and clearing the store tells of its end as removing does.
  s.clear();
  EXPECT_EQ(ended, (std::set<QByteArray>{kept, cleared}));
  // With no session left there is no next end to wait for.
  EXPECT_EQ(s.expire(t0), std::nullopt);

  // The default lifetime applies here, so within these two seconds nothing expires and only the
  // cap can end a session.
  SessionStore full;
  full.onEnded([&](const QByteArray& token) { ended.insert(token); });
  const QByteArray oldest = full.create(t0);
  // Counting from 1 fills the store exactly to the cap, `oldest` included, so the next `create` is
  // the first that must push one out.
  for (int i = 1; i < SessionStore::kMaxSessions; ++i) full.create(t0 + 1s);
  ended.clear();
  full.create(t0 + 2s);
  EXPECT_EQ(ended, std::set<QByteArray>{oldest}) << "pushed out by the cap";
}

TEST(AccessTest, FailedLoginsSlowTheirAddressOnly) {
  LoginThrottle t;
  const QHostAddress a(QStringLiteral("192.0.2.1"));
  const QHostAddress b(QStringLiteral("192.0.2.2"));
  const auto t0 = Clock::now();
  EXPECT_EQ(t.wait(a, t0), Clock::duration::zero());
  t.failed(a, t0);
  // The wait is what remains from the moment asked about: a full second after one failure, then
  // two seconds after the second.
  EXPECT_EQ(t.wait(a, t0), Clock::duration(1s));
  EXPECT_EQ(t.wait(b, t0), Clock::duration::zero());
  t.failed(a, t0 + 1s);
  EXPECT_EQ(t.wait(a, t0 + 1s), Clock::duration(2s));
  // However many failures follow, the wait stops growing at `kLongestWait`.
  for (int i = 0; i < 20; ++i) t.failed(a, t0 + 10s);
  EXPECT_EQ(t.wait(a, t0 + 10s), Clock::duration(LoginThrottle::kLongestWait));
  t.succeeded(a);
  // A success forgets the failures at once, although the longest wait had only just begun.
  EXPECT_EQ(t.wait(a, t0 + 10s), Clock::duration::zero());

  // One check at a time per address: a second guess sent alongside the first waits.
  t.began(b);
  EXPECT_GT(t.wait(b, t0), Clock::duration::zero());
  // A dropped check ends the hold without counting as a failure, so no wait is left behind.
  t.dropped(b);
  EXPECT_EQ(t.wait(b, t0), Clock::duration::zero());
  // Told "busy", it ranks behind an address that never asked, though it waits nothing.
  EXPECT_EQ(t.rank(b), 1);
  t.refusedBusy(b);
  EXPECT_EQ(t.rank(b), 2);
  EXPECT_EQ(t.rank(QHostAddress(QStringLiteral("192.0.2.3"))), 0);
}

TEST(AccessTest, AnIpv6NetworkCountsAsOneAddress) {
  LoginThrottle t;
  const auto t0 = Clock::now();
  // Addresses that share their first 64 bits, here 2001:db8:1:2, count as one. The third address
  // differs in the fourth group and is free.
  t.failed(QHostAddress(QStringLiteral("2001:db8:1:2::1")), t0);
  EXPECT_GT(t.wait(QHostAddress(QStringLiteral("2001:db8:1:2:ffff::9")), t0), 0s);
  EXPECT_EQ(t.wait(QHostAddress(QStringLiteral("2001:db8:1:3::1")), t0), 0s);
  // An IPv4 address written as IPv6 is the same address.
  t.failed(QHostAddress(QStringLiteral("::ffff:192.0.2.7")), t0);
  EXPECT_GT(t.wait(QHostAddress(QStringLiteral("192.0.2.7")), t0), 0s);
  // Written as IPv6, .7 and .8 share their first 64 bits. The IPv4 form must therefore be taken
  // out before networks are compared, or one failure would hold back every IPv4 address.
  EXPECT_EQ(t.wait(QHostAddress(QStringLiteral("192.0.2.8")), t0), 0s);
}

TEST(AccessTest, FailuresInTotalHoldBackOnlyAddressesThatFailed) {
  LoginThrottle t;
  const auto t0 = Clock::now();
  const auto address = [](int i) {
    return QHostAddress(QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256));
  };
  // Each failure comes from another address, so no address has more than the one-second wait of a
  // first failure.
  for (int i = 0; i < LoginThrottle::kFailuresPerMinute; ++i) t.failed(address(i), t0);
  // Each one's own wait is over, but the minute's failures are spent.
  EXPECT_GT(t.wait(address(0), t0 + 5s), 50s);
  EXPECT_EQ(t.wait(address(100000), t0 + 5s), 0s) << "an address that never failed";
  // The failures at t0 count for a minute: at 5 s about 55 s remain, at 61 s none.
  EXPECT_EQ(t.wait(address(0), t0 + 61s), 0s);
}

TEST(AccessTest, CookieAndOriginRules) {
  EXPECT_EQ(cookieValue("a=1; tomq_session=abc; b=2", "tomq_session"), "abc");
  // The name must match whole; a cookie whose name merely ends in it is another cookie.
  EXPECT_EQ(cookieValue("xtomq_session=abc", "tomq_session"), "");
  EXPECT_EQ(cookieValue("", "tomq_session"), "");
  const QByteArray c = sessionCookie("abc", true);
  for (const char* part : {"tomq_session=abc", "HttpOnly", "SameSite=Strict", "Path=/", "Secure"})
    EXPECT_TRUE(c.contains(part)) << part;
  EXPECT_FALSE(sessionCookie("abc", false).contains("Secure"));

  struct Origin {
    const char* origin;
    const char* host;
    bool tls;
    bool allowed;
  };
  // An origin passes when its scheme fits `tls` and the rest equals the Host header, port
  // included. Row three differs from row two only in the scheme, row four from row one only in the
  // port. In the last row nothing follows the scheme and the host is empty too, so the two would
  // be equal; an empty host must be refused by itself.
  const Origin origins[] = {
      {"http://127.0.0.1:8080", "127.0.0.1:8080", false, true},
      {"https://station.example:8443", "station.example:8443", true, true},
      {"http://station.example:8443", "station.example:8443", true, false},
      {"http://127.0.0.1:8081", "127.0.0.1:8080", false, false},
      {"http://evil.example", "127.0.0.1:8080", false, false},
      {"null", "127.0.0.1:8080", false, false},
      {"", "127.0.0.1:8080", false, false},
      {"http://", "", false, false},
  };
  for (const Origin& o : origins)
    EXPECT_EQ(originAllowed(o.origin, o.host, o.tls), o.allowed) << o.origin;

  struct Host {
    const char* host;
    bool loopback;
  };
  // The whole 127 network is loopback, the port is optional, and an IPv6 address needs its closing
  // bracket.
  const Host hosts[] = {{"127.0.0.1:8080", true},
                        {"127.9.8.7", true},
                        {"localhost:80", true},
                        {"[::1]:8080", true},
                        {"192.168.1.5:8080", false},
                        {"evil.example:8080", false},
                        {"[::1", false},
                        {"", false}};
  for (const Host& h : hosts) EXPECT_EQ(loopbackHost(h.host), h.loopback) << h.host;
}

TEST(PasswordTest, HashVerifiesOnlyItsPasswordAndIsSalted) {
  // The explicit count of 1000 keeps the hashing short; the default, checked below, is far higher.
  // The hash carries its count, so verifying needs only the password and the hash.
  const PasswordHash h = hashPassword("correct horse", 1000);
  EXPECT_TRUE(verifyPassword("correct horse", h));
  EXPECT_FALSE(verifyPassword("correct hors", h));
  EXPECT_FALSE(verifyPassword("", h));
  const PasswordHash again = hashPassword("correct horse", 1000);
  EXPECT_NE(h.salt, again.salt);
  EXPECT_NE(h.key, again.key);
  EXPECT_EQ(PasswordHash().iterations, PasswordHash::kIterations);
  EXPECT_GE(PasswordHash::kIterations, 600000);

  // The text form has to hold all that verifying needs: the method, the count, the salt and the
  // key.
  const auto decoded = PasswordHash::decode(h.encoded());
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(verifyPassword("correct horse", *decoded));
  // A hash stored earlier (made by another PBKDF2-HMAC-SHA256) still verifies.
  const auto stored = PasswordHash::decode(
      "pbkdf2-sha256$1000$MDEyMzQ1Njc4OWFiY2RlZg==$cBg8D2DungRB9k76szThf5ehfyBz991ay6PT8Srwk4M=");
  ASSERT_TRUE(stored);
  EXPECT_TRUE(verifyPassword("correct horse", *stored));
  EXPECT_FALSE(verifyPassword("correct horsE", *stored));
  const QByteArray salt = h.salt.toBase64();
  const QByteArray key = h.key.toBase64();
  // From the third entry on, each text is a good one with a single flaw: another method, a count
  // too low, a count that is no number, no key, a salt that is not base64, a field too many.
  for (const QByteArray& bad :
       {QByteArray(), QByteArray("correct horse"), "md5$1000$" + salt + "$" + key,
        "pbkdf2-sha256$10$" + salt + "$" + key, "pbkdf2-sha256$x$" + salt + "$" + key,
        "pbkdf2-sha256$1000$" + salt + "$", "pbkdf2-sha256$1000$!!$" + key,
        "pbkdf2-sha256$1000$" + salt + "$" + key + "$"})
    EXPECT_FALSE(PasswordHash::decode(bad)) << bad.toStdString();
}

TEST(PasswordTest, StoredInGroupWebBesideOtherGroupsAndOwnerOnly) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/TOMQ/TOMQ.conf");
  EXPECT_FALSE(loadPasswordHash(path));
  QDir().mkpath(dir.path() + QStringLiteral("/TOMQ"));
  {
    // The inner scope matters: `QSettings` writes its changes at the latest when destroyed, so the
    // other group is in the file before the password is saved.
    QSettings other(path, QSettings::IniFormat);
    other.setValue(QStringLiteral("Station/latitude"), 48.1);
  }
  ASSERT_TRUE(savePasswordHash(path, hashPassword("correct horse", 1000)));
  const auto loaded = loadPasswordHash(path);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(verifyPassword("correct horse", *loaded));
  QSettings s(path, QSettings::IniFormat);
  EXPECT_EQ(s.value(QStringLiteral("Station/latitude")).toDouble(), 48.1);
  EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_FALSE(f.readAll().contains("correct horse"));

  // An entry that is not a hash counts as no password.
  s.setValue(QStringLiteral("Web/password"), QStringLiteral("plain text"));
  // `setValue` alone may leave the change in memory; `sync` puts it in the file that is read next.
  s.sync();
  EXPECT_FALSE(loadPasswordHash(path));
}

}  // namespace
}  // namespace tomq::web
