// The bridge's rules without a broker: the broker's address, the topic prefix, which
// command reaches the instruments and what each refusal says, and the state payload.
#include "mqtt/messages.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>

namespace tomq::mqtt {
namespace {

using namespace std::chrono_literals;

TEST(MqttMessagesTest, BrokerUrls) {
  struct Case {
    const char* url;
    bool ok;
    const char* host;
    int port;
    bool tls;
  };
  // Rows without a port pin the default of each scheme, 1883 for mqtt and 8883 for mqtts. The IPv6
  // literal comes back without its brackets, and a trailing slash is accepted. Ports 0 and 65536
  // sit just outside the valid range of 1 to 65535.
  const Case cases[] = {
      {"mqtt://127.0.0.1", true, "127.0.0.1", 1883, false},
      {"mqtt://broker.lan:1884", true, "broker.lan", 1884, false},
      {"mqtts://broker.lan", true, "broker.lan", 8883, true},
      {"mqtts://[::1]:8884/", true, "::1", 8884, true},
      {"mqtt://host:0", false, "", 0, false},
      {"mqtt://host:65536", false, "", 0, false},
      {"mqtt://host:12x", false, "", 0, false},
      {"mqtt://host:", false, "", 0, false},
      {"mqtt://", false, "", 0, false},
      {"mqtt://user@host", false, "", 0, false},
      {"http://host", false, "", 0, false},
      {"127.0.0.1:1883", false, "", 0, false},
      {"mqtt://[::1", false, "", 0, false},
  };
  for (const Case& c : cases) {
    const auto b = parseUrl(c.url);
    // A mismatch ends the test here, so the fields are read only from a URL that was expected to
    // parse. Refused rows leave at the next line, and their host, port and tls entries are
    // placeholders.
    ASSERT_EQ(b.has_value(), c.ok) << c.url;
    if (!b) continue;
    EXPECT_EQ(b->host, QString::fromLatin1(c.host)) << c.url;
    EXPECT_EQ(b->port, c.port) << c.url;
    EXPECT_EQ(b->tls, c.tls) << c.url;
  }
}

TEST(MqttMessagesTest, PrefixesHoldNoWildcardsOrEmptyLevels) {
  for (const char* good : {"tomq/shack", "club/station-2", "x"})
    EXPECT_TRUE(validPrefix(QString::fromLatin1(good))) << good;
  // An empty level arises from a leading, a trailing or a doubled slash, so each has its own
  // entry. The last one is refused for its leading $, which MQTT reserves for the broker's own
  // topics.
  for (const char* bad : {"", "tomq/+", "tomq/#", "/tomq", "tomq/", "tomq//a", "$SYS/x"})
    EXPECT_FALSE(validPrefix(QString::fromLatin1(bad))) << bad;
  // The space and the dot each become an underscore, while an empty host name falls back to a
  // fixed last level.
  EXPECT_EQ(defaultPrefix(QStringLiteral("shack pc.lan")), QStringLiteral("tomq/shack_pc_lan"));
  EXPECT_EQ(defaultPrefix(QString()), QStringLiteral("tomq/station"));
  // Only validity is pinned here, not the exact text: a name holding a slash and both wildcards
  // must still give a usable prefix.
  EXPECT_TRUE(validPrefix(defaultPrefix(QStringLiteral("a/b+#"))));
}

TEST(MqttMessagesTest, OnlyAFreshCommandWithTheLinkUpRuns) {
  commands::Snapshot up;
  up.connected = true;
  up.set = commands::InstrumentSet::TnxVbk;
  commands::Snapshot down = up;
  down.connected = false;
  // The clock handed to judge, in seconds, which the "at" values below are measured against: 3.5 s
  // ahead still runs, while 10 s behind and 60 s ahead are both refused as "too old".
  const double now = 1.7e9;
  // Well-formed JSON with a known command, so its length is what sets it apart.
  const std::string big = R"({"cmd":"power","pad":")" + std::string(5000, 'x') + R"("})";
  struct Case {
    std::string text;
    bool retained;
    std::chrono::milliseconds waited;
    const commands::Snapshot* state;
    const char* error;  // nullptr: it runs
  };
  const Case cases[] = {
      {R"({"cmd":"turnTo","degrees":45})", false, 0ms, &up, nullptr},
      {R"({"cmd":"turnTo","degrees":45,"at":1700000003.5})", false, 0ms, &up, nullptr},
      {R"({"cmd":"turnTo","degrees":45})", true, 0ms, &up, "retained command not executed"},
      {R"({"cmd":"turnTo","degrees":45})", false, 6000ms, &up, "too old"},
      {R"({"cmd":"turnTo","degrees":45,"at":1699999990})", false, 0ms, &up, "too old"},
      {R"({"cmd":"turnTo","degrees":45,"at":1700000060})", false, 0ms, &up, "too old"},
      {R"({"cmd":"turnTo","degrees":45,"at":"now"})", false, 0ms, &up, "bad or missing value"},
      {R"({"cmd":"turnTo","degrees":45})", false, 0ms, &down, "link down"},
      {R"({"cmd":"turnTo"})", false, 0ms, &up, "bad or missing value"},
      {R"({"cmd":"setQuality","percent":5})", false, 0ms, &up,
       "instrument not in the reported set"},
      {R"({"cmd":"requestControl"})", false, 0ms, &up, "unknown command"},
      {R"({"cmd":"selfDestruct"})", false, 0ms, &up, "unknown command"},
      {"junk", false, 0ms, &up, "not a JSON command"},
      {"[1,2]", false, 0ms, &up, "not a JSON command"},
      {"", false, 0ms, &up, "not a JSON command"},
      {big, false, 0ms, &up, "message too long"},
      // junk that is retained is refused for being retained: nothing of it runs anyway
      {"junk", true, 0ms, &up, "retained command not executed"},
  };
  for (const Case& c : cases) {
    const Judged j = judge(QByteArrayView(c.text.data(), static_cast<qsizetype>(c.text.size())),
                           c.retained, c.waited, now, *c.state);
    EXPECT_EQ(j.run, c.error == nullptr) << c.text.substr(0, 60);
    EXPECT_EQ(j.error, c.error ? QString::fromUtf8(c.error) : QString()) << c.text.substr(0, 60);
  }
}

TEST(MqttMessagesTest, ResultsEchoTheIdAndStateCarriesTheLink) {
  commands::Snapshot up;
  up.connected = true;
  // Only the cmd and id of this verdict are used below; whether it would run is not checked.
  const Judged j = judge(R"({"cmd":"power","id":"a1"})", false, 0ms, 0, up);
  const QJsonObject r =
      QJsonDocument::fromJson(resultPayload(j.cmd, false, QStringLiteral("link down"), j.id))
          .object();
  EXPECT_EQ(r.value(QLatin1String("id")).toString(), QStringLiteral("a1"));
  EXPECT_EQ(r.value(QLatin1String("error")).toString(), QStringLiteral("link down"));
  const Judged plain = judge(R"({"cmd":"power"})", false, 0ms, 0, up);
  // A command without an id gets a result with no "id" key at all, rather than an empty one.
  EXPECT_FALSE(QJsonDocument::fromJson(resultPayload(plain.cmd, true, {}, plain.id))
                   .object()
                   .contains(QLatin1String("id")));
  // The optional last argument appears as "value". Were the key absent, value() would give an
  // undefined QJsonValue, which does not equal 7.
  EXPECT_EQ(QJsonDocument::fromJson(resultPayload(plain.cmd, true, {}, plain.id, 7))
                .object()
                .value(QLatin1String("value")),
            7);
  const QJsonObject s = QJsonDocument::fromJson(statePayload(up)).object();
  EXPECT_EQ(s.value(QLatin1String("link")).toString(), QStringLiteral("up"));
  EXPECT_TRUE(s.value(QLatin1String("connected")).toBool());
}

// Seeded random mutations of good commands (the seed is printed; TOMQ_SEED repeats
// one): whatever the bytes, a retained message, one with the link down and one too
// old never runs, and every refusal says why.
TEST(MqttMessagesTest, RandomMessagesKeepTheRules) {
  const char* given = std::getenv("TOMQ_SEED");
  // Text that is no number makes strtoul return 0, which is then used as the seed.
  const unsigned seed =
      given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
  std::printf("seed %u\n", seed);
  std::mt19937 rng(seed);
  // The last entry's "at" equals the clock of 1e9 passed to judge below, so unmutated it counts as
  // fresh.
  const std::string seeds[] = {R"({"cmd":"turnTo","degrees":45})",
                               R"({"cmd":"setFrequency","kHz":7100})",
                               R"({"cmd":"power","on":true,"id":"x"})",
                               R"({"cmd":"knobKey","key":"Home"})",
                               R"({"cmd":"setAttenuator","dB":12.5})",
                               R"({"cmd":"frequencyArrow","up":true,"stepKHz":100})",
                               R"({"cmd":"turnTo","degrees":1,"at":1e9})"};
  const char alphabet[] = "{}[]\":,.-+eE0123456789 truefalsnul\\u00";
  commands::Snapshot s;
  s.set = commands::InstrumentSet::TnxVbk;
  for (int i = 0; i < 20000; ++i) {
    std::string text = seeds[rng() % std::size(seeds)];
    // Zero to three edits: about a quarter of the messages stay intact, so good commands are
    // judged as well as broken ones.
    for (int n = static_cast<int>(rng() % 4); n > 0; --n) {
      // The position may equal the size: an insertion then appends, while erasing and overwriting
      // do nothing. The added 1 also keeps the modulus above zero for an empty text.
      const std::size_t at = rng() % (text.size() + 1);
      switch (rng() % 3) {
        case 0:
          // The array's size counts its terminating NUL; subtracting 1 keeps that out of the draw.
          text.insert(at, 1, alphabet[rng() % (sizeof alphabet - 1)]);
          break;
        case 1:
          if (at < text.size()) text.erase(at, 1);
          break;
        default:
          // Any byte can land here, NUL and invalid UTF-8 included, which is why judge gets an
          // explicit length below.
          if (at < text.size()) text[at] = static_cast<char>(rng() % 256);
      }
    }
    const bool retained = rng() % 4 == 0;
    s.connected = rng() % 4 != 0;
    // Either no wait or 5001 to 15000 ms. With the two draws above, 27 of 64 rounds on average are
    // live, linked and without delay.
    const auto waited = std::chrono::milliseconds(rng() % 4 == 0 ? 5001 + rng() % 10000 : 0);
    const Judged j = judge(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())),
                           retained, waited, 1e9, s);
    if (j.run) {
      // The rule is checked in one direction only: a refusal under good conditions is no failure,
      // since a mutation may have spoiled the command.
      EXPECT_TRUE(!retained && s.connected && waited <= kMaxAge) << "seed " << seed << ": " << text;
      EXPECT_TRUE(j.error.isEmpty()) << text;
    } else {
      EXPECT_FALSE(j.error.isEmpty()) << "seed " << seed << ": " << text;
    }
    // Stops at the first failing round, so one bad message is reported instead of possibly
    // thousands.
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace tomq::mqtt
