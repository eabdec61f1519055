// The framing of inbound bytes and the layout of command frames.
#include "link/wire.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "link/pass_values.h"
#include "tests/link/ack_frame.h"
#include "tests/support/link_access.h"

namespace tomq {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test::ackFrame;

// An n beyond the current size would lengthen the buffer with zero bytes instead of cutting it, so
// callers pass a length inside the frame, such as 700 of an ack's 1436.
Bytes prefix(Bytes b, std::size_t n) {
  b.resize(n);
  return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Decodes into a fresh link state and records the frames seen.
struct Decoded {
  LinkState link;
  std::vector<wire::Item> items;
  wire::PassResult r;

  // `counted` is how many bytes the pass is told about and may be smaller than the buffer;
  // SIZE_MAX stands for the buffer's full size.
  explicit Decoded(const Bytes& buf, std::size_t counted = SIZE_MAX) {
    PassValues values(&link);
    // Each item goes to the record first and then into `values`, so the item list and the link
    // state come from the same single pass.
    r = wire::decodePass(buf, counted == SIZE_MAX ? buf.size() : counted,
                         [&](const wire::Item& it) {
                           items.push_back(it);
                           values(it);
                         });
    // Publishing waits until the pass is over; the tests read the link only after this.
    values.publish();
  }
};

TEST(WireDecode, StoresValuesAndSkipsStrayBytes) {
  {
    // The stray 0x55 is dropped as one byte, then the three-byte frame gives 0x2A = 42. Both count
    // as consumed, 1 + 3 = 4, and no bytes are left, hence the refresh.
    Decoded d({0x55, 0x0D, 0x08, 0x2A});
    EXPECT_EQ(d.link.driveCurrent(), 42);
    EXPECT_EQ(d.r.consumed, 4u);
    EXPECT_TRUE(d.r.refresh);
  }
  {
    // Type 0x0A makes a five-byte frame with the low byte first: 0x10 + 0x27 * 256 = 10000. The
    // last byte is signed, so 0xFE reads as -2.
    Decoded d({0x0D, 0x0A, 0x10, 0x27, 0xFE});
    EXPECT_EQ(d.link.reportedFrequency(), 10000);
    EXPECT_EQ(d.link.reportedLevel(), -2);
    EXPECT_EQ(d.link.aliveCount(), 1);
  }
  {
    // A type with no value behind it is still a whole frame: it is reported and consumed, but
    // leaves the link state and the alive count as they were.
    Decoded d({0x0D, 0x07, 0x01});
    ASSERT_EQ(d.items.size(), 1u);
    EXPECT_EQ(d.r.consumed, 3u);
    EXPECT_EQ(d.link.driveCurrent(), 0);
    EXPECT_EQ(d.link.aliveCount(), 0);
    EXPECT_EQ(LinkStateTestAccess::reports(d.link).IdentChanged, 0);
  }
  {
    // Two position frames in one pass leave the later value, 4. Three frames arrive, yet the alive
    // count ends at 2.
    Decoded d({0x0D, 0xFF, 0x5A, 0x0D, 0x09, 0x03, 0x0D, 0x09, 0x04});
    EXPECT_EQ(d.link.deviceIdent(), 0x5A);
    EXPECT_EQ(LinkStateTestAccess::reports(d.link).IdentChanged, 1);
    EXPECT_EQ(d.link.reportedPosition(), 4);
    EXPECT_EQ(d.link.aliveCount(), 2);
  }
}

// Where a pass stops, whether it asks for a refresh and what it waits for.
struct PassCase {
  std::string name;
  Bytes buf;
  std::size_t counted;  // SIZE_MAX: the whole buffer
  std::size_t frames;
  // Stray bytes skipped on the way are included, not just the bytes of frames.
  std::size_t consumed;
  bool refresh;
  bool incomplete;
  // Measured from the start of the buffer, not from the unfinished frame: 3 bytes already consumed
  // plus a five-byte report give 8. Checked only when `incomplete` is set.
  std::size_t needed;
};

// A pass goes on while at least three counted bytes remain. After a frame, one stray byte takes a
// count of 3 down to 2, so the pass ends there without a refresh, while a lone byte left after a
// frame is never looked at and the refresh stands. A frame that starts inside the count may run
// past it, as with 3 counted and 5 consumed.
TEST(WireDecode, PassBoundariesAndRefreshRule) {
  const std::vector<PassCase> cases = {
      {"two telemetry frames, one refresh",
       {0x0D, 0x08, 0x05, 0x0D, 0x09, 0x03},
       SIZE_MAX,
       2,
       6,
       true,
       false,
       0},
      {"one frame then a lone byte", {0x0D, 0x08, 0x05, 0x33}, SIZE_MAX, 1, 3, true, false, 0},
      {"two bytes wait for more", {0x0D, 0x09}, SIZE_MAX, 0, 0, false, false, 0},
      {"pass ending on a stray byte",
       {0x0D, 0x08, 0x05, 0x33, 0x44, 0x55},
       SIZE_MAX,
       1,
       4,
       false,
       false,
       0},
      {"stray bytes only", {0x01, 0x02, 0x03, 0x04}, SIZE_MAX, 0, 2, false, false, 0},
      {"frame then a setting report under way",
       {0x0D, 0x08, 0x05, 0x0D, 0x0A, 0x10},
       SIZE_MAX,
       1,
       3,
       false,
       true,
       8},
      {"setting report short of two bytes", {0x0D, 0x0A, 0x10}, SIZE_MAX, 0, 0, false, true, 5},
      {"setting report runs past the count",
       {0x0D, 0x0A, 0x10, 0x27, 0xFE},
       3,
       1,
       5,
       true,
       false,
       0},
      {"ack alone, no refresh", ackFrame(7), SIZE_MAX, 1, 1436, false, false, 0},
      {"telemetry then ack, no refresh", cat({{0x0D, 0x08, 0x01}, ackFrame(0)}), SIZE_MAX, 2, 1439,
       false, false, 0},
      {"ack then telemetry, refresh", cat({ackFrame(0), {0x0D, 0x08, 0x01}}), SIZE_MAX, 2, 1439,
       true, false, 0},
      {"ack body not all buffered", prefix(ackFrame(3), 700), SIZE_MAX, 0, 0, false, true, 1436},
      {"ack then two bytes left", cat({ackFrame(0), {0x0D, 0x09}}), SIZE_MAX, 1, 1436, false, false,
       0},
      {"telemetry then partial ack", cat({{0x0D, 0x09, 0x02}, Bytes{0x0F, 0x01, 0x00}}), SIZE_MAX,
       1, 3, false, true, 1439},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d(c.buf, c.counted);
    EXPECT_EQ(d.items.size(), c.frames);
    EXPECT_EQ(d.r.consumed, c.consumed);
    EXPECT_EQ(d.r.refresh, c.refresh);
    EXPECT_EQ(d.r.incomplete, c.incomplete);
    if (c.incomplete) {
      EXPECT_EQ(d.r.needed, c.needed);
    }
  }
}

TEST(WireDecode, AckBodyLooksLikeLeadsButIsSkippedWhole) {
  const Bytes buf = cat({ackFrame(90, 0x0D), {0x0D, 0x08, 0x09}});
  Decoded d(buf);
  // Fatal on a mismatch, because the lines below index into the items.
  ASSERT_EQ(d.items.size(), 2u);
  EXPECT_EQ(d.items[0].kind, wire::Item::Kind::Ack);
  EXPECT_EQ(d.items[0].value, 90);
  EXPECT_EQ(d.link.answerCode(), 90);
  EXPECT_TRUE(LinkStateTestAccess::answerWaiting(d.link));
  EXPECT_EQ(d.link.driveCurrent(), 9);
}

TEST(WireDecode, ResumesAfterAnIncompleteFrame) {
  // The caller waits for the rest and continues with what is left of its count.
  Bytes buf{0x0D, 0x08, 0x05, 0x0D, 0x0A, 0x10};
  LinkState link;
  PassValues values(&link);
  auto r = wire::decodePass(buf, buf.size(), values);
  ASSERT_TRUE(r.incomplete);
  ASSERT_EQ(r.consumed, 3u);
  // The buffer must begin at the unfinished frame's lead before the next pass, or the frame
  // already handled would be decoded again.
  buf.erase(buf.begin(), buf.begin() + 3);
  buf.insert(buf.end(), {0x27, 0x05});
  // The count is what remains of the first one, 6 - 3 = 3, although the buffer now holds 5 bytes.
  // The same `values` serves both passes, so the drive current from the first is still there when
  // it is published.
  r = wire::decodePass(buf, 3, values);
  values.publish();
  EXPECT_FALSE(r.incomplete);
  EXPECT_EQ(r.consumed, 5u);
  EXPECT_TRUE(r.refresh);
  EXPECT_EQ(link.reportedFrequency(), 10000);
  EXPECT_EQ(link.reportedLevel(), 5);
  EXPECT_EQ(link.driveCurrent(), 5);
}

TEST(WireDecode, RealignsOnEveryOffsetOfAShiftedStream) {
  // Whatever prefix of a frame is lost, later frames still come through.
  const Bytes frames = {0x0D, 0x0A, 0x34, 0x12, 0x01, 0x0D, 0x08,
                        0x07, 0x0D, 0x09, 0x05, 0x0D, 0x09, 0x06};
  // Cuts 1 to 4 start inside the first frame. None of its bytes after the lead equals 0x0D or
  // 0x0F, so they are skipped one at a time until the next lead; keep that so when changing the
  // values.
  for (std::size_t cut = 0; cut < 5; ++cut) {
    SCOPED_TRACE(cut);
    Bytes buf(frames.begin() + static_cast<std::ptrdiff_t>(cut), frames.end());
    Decoded d(buf);
    EXPECT_EQ(d.link.reportedPosition(), 6);
    EXPECT_EQ(d.link.driveCurrent(), 7);
  }
}

TEST(WireCommands, FrameBytes) {
  using wire::openLink, wire::setFrequency, wire::setAttenuator, wire::setPositionOrQuality,
      wire::startUpdate;
  auto v = [](auto a) { return Bytes(a.begin(), a.end()); };
  // Numbers go out low byte first: 11000 is 0x2AF8, sent as F8 2A, and 70000 is 0x00011170, sent
  // as 70 11 01 00. Negative attenuation is two's complement, so -10 becomes 0xF6.
  const std::vector<std::pair<Bytes, Bytes>> cases = {
      {v(setFrequency(11000)), {0x0D, 0xB0, 0xF8, 0x2A}},
      {v(setFrequency(0)), {0x0D, 0xB0, 0x00, 0x00}},
      {v(setFrequency(30010)), {0x0D, 0xB0, 0x3A, 0x75}},
      {v(setAttenuator(-10)), {0x0D, 0xB4, 0xF6}},
      {v(setAttenuator(63)), {0x0D, 0xB4, 0x3F}},
      {v(setPositionOrQuality(232)), {0x0D, 0xB2, 0xE8}},
      {v(setPositionOrQuality(0x1FF)), {0x0D, 0xB2, 0xFF}},
      {v(startUpdate(70000)), {0x0D, 0xB3, 0x01, 0x09, 0x70, 0x11, 0x01, 0x00}},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
  const auto open = openLink();
  ASSERT_EQ(open.size(), 3u);
  EXPECT_EQ(open[0], 0x0D);
  EXPECT_EQ(open[1], 0x12);
}

TEST(WireCommands, DataBlockCarriesSequenceAndPadding) {
  std::array<std::uint8_t, wire::kBlockSize> block{};
  const Bytes payload = {1, 2, 3};
  // The first byte carries the sequence with its top bit set: 129 already has it and stays 0x81,
  // while 2 becomes 0x82 further down. The payload starts at index 1, and 0xFF fills the rest.
  wire::buildBlock(block, 129, payload);
  EXPECT_EQ(block[0], 0x81);
  EXPECT_EQ(block[3], 3);
  EXPECT_EQ(block[4], 0xFF);
  EXPECT_EQ(block[wire::kBlockSize - 1], 0xFF);
  const Bytes full(2000, 0x42);
  // The block is reused on purpose of the check below: its last byte was padding and must now hold
  // payload.
  wire::buildBlock(block, 2, full);
  EXPECT_EQ(block[0], 0x82);
  EXPECT_EQ(block[wire::kBlockSize - 1], 0x42);
}

}  // namespace
}  // namespace tomq

namespace tomq {
namespace {

// The framing rules written out plainly, byte by byte, to hold the fast decoder to.
wire::PassResult referencePass(const Bytes& buf, std::size_t counted,
                               std::vector<wire::Item>& out) {
  wire::PassResult r;
  std::size_t pos = 0;
  // Signed, because a frame can take more than was counted: 3 counted minus a five-byte frame is
  // -2, which must end the loop rather than wrap round.
  long long n = static_cast<long long>(counted);
  while (n >= 3) {
    const std::size_t start = pos;
    // Tests the bytes really buffered, not the count. On failure `pos` still stands at the frame's
    // lead, so `consumed` excludes the unfinished frame.
    auto need = [&](std::size_t total) {
      if (buf.size() >= start + total) return true;
      r.incomplete = true;
      r.needed = start + total;
      return false;
    };
    // Matters when the count exceeds the buffer, as with an empty buffer and a count of 3: the
    // pass is then incomplete and needs 1.
    if (!need(1)) break;
    const std::uint8_t b = buf[pos];
    if (b == 0x0D) {
      // The type decides the length once it is there; until then 3 bytes are asked for.
      const bool setting = buf.size() > pos + 1 && buf[pos + 1] == 0x0A;
      if (!need(setting ? 5 : 3)) break;
      wire::Item it{wire::Item::Kind::Telemetry};
      it.type = buf[pos + 1];
      it.value = buf[pos + 2];
      std::size_t len = 3;
      // The two further bytes are present here, since this type made the check above ask for 5.
      if (it.type == 0x0A) {
        it.high = buf[pos + 3];
        it.level = static_cast<std::int8_t>(buf[pos + 4]);
        len = 5;
      }
      out.push_back(it);
      pos += len;
      n -= static_cast<long long>(len);
      // Holds only if this frame ends the pass; with three or more bytes still counted, the next
      // item decides.
      r.refresh = n < 3;
    } else if (b == 0x0F) {
      // An ack is reported only once all of it is buffered, even though its value is in the second
      // byte.
      if (!need(1436)) break;
      wire::Item it{wire::Item::Kind::Ack};
      it.value = buf[pos + 1];
      out.push_back(it);
      pos += 1436;
      n -= 1436;
      r.refresh = false;
    } else {
      ++pos;
      --n;
      r.refresh = false;
    }
  }
  if (r.incomplete) r.refresh = false;
  r.consumed = pos;
  return r;
}

TEST(WireDecode, MatchesThePlainRulesOnRandomStreams) {
  // The fixed seed makes a failing round number reproducible.
  std::mt19937 rng(11);
  for (int round = 0; round < 2000; ++round) {
    Bytes buf;
    const int parts = static_cast<int>(rng() % 12);
    for (int i = 0; i < parts; ++i) {
      switch (rng() % 6) {
        case 0:
          buf.insert(buf.end(),
                     {0x0D, 0x0A, std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng())});
          break;
        case 1:
          // The type can come out as 0x0A, in which case the frame takes its last two bytes from
          // whatever piece follows.
          buf.insert(buf.end(), {0x0D, std::uint8_t(rng() % 12), std::uint8_t(rng())});
          break;
        case 2:
          buf.insert(buf.end(), {0x0D, 0xFF, std::uint8_t(rng())});
          break;
        case 3: {
          Bytes a = ackFrame(std::uint8_t(rng()), std::uint8_t(rng()));
          buf.insert(buf.end(), a.begin(), a.end());
        } break;
        default:
          buf.push_back(std::uint8_t(rng()));
      }
    }
    if (!buf.empty() && rng() % 2) buf.resize(rng() % buf.size());  // cut mid-frame
    // About one round in four counts only part of the buffer, which lets frames run past the
    // count. An empty buffer gets a count of 0 to 3, and 3 reaches the case of a count with no
    // bytes behind it.
    const std::size_t counted =
        buf.empty() ? rng() % 4 : (rng() % 4 == 0 ? rng() % (buf.size() + 1) : buf.size());
    std::vector<wire::Item> want, got;
    const auto w = referencePass(buf, counted, want);
    const auto g = wire::decodePass(buf, counted, [&](const wire::Item& it) { got.push_back(it); });
    SCOPED_TRACE(round);
    ASSERT_EQ(g.consumed, w.consumed);
    ASSERT_EQ(g.incomplete, w.incomplete);
    ASSERT_EQ(g.refresh, w.refresh);
    if (w.incomplete) {
      ASSERT_EQ(g.needed, w.needed);
    }
    // The sizes have to agree before the loop, which indexes both lists by the length of one.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].kind, want[i].kind);
      ASSERT_EQ(got[i].value, want[i].value);
      if (got[i].kind == wire::Item::Kind::Telemetry) {
        ASSERT_EQ(got[i].type, want[i].type);
        // The reference fills in the high byte and level for this type alone, so they are compared
        // only here.
        if (got[i].type == 0x0A) {
          ASSERT_EQ(got[i].frequency(), want[i].frequency());
          ASSERT_EQ(got[i].level, want[i].level);
        }
      }
    }
  }
}

}  // namespace
}  // namespace tomq
