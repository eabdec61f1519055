/*
 * Feeds byte streams to the parser in pieces and checks that the same events come out in the same
 * order however the stream is cut. feedAll does the cutting and copies each event while its bytes
 * are still valid, and block and cat put the streams together. The parameterized cases hold
 * commands alone, where stray bytes must be dropped without losing the next frame. The two plain
 * tests add data blocks, which the parser expects once it has seen a start command (0x0D 0xB3),
 * until a handler turns block mode off.
 */
#include "sim/inbound_parser.h"

#include <gtest/gtest.h>

#include "link/wire.h"

namespace tomq::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = InboundParser::Event::Kind;

// An event kept beyond the handler: its bytes copied out of the parser's view.
struct Kept {
  Kind kind;
  Bytes bytes;
};
Kept keep(const InboundParser::Event& e) { return {e.kind, {e.bytes.begin(), e.bytes.end()}}; }

// piece must not be zero, or the loop would never advance. The last piece may be shorter: 13 bytes
// in pieces of 5 go in as 5, 5 and 3.
std::vector<Kept> feedAll(InboundParser& p, const Bytes& in, std::size_t piece) {
  std::vector<Kept> out;
  for (std::size_t i = 0; i < in.size(); i += piece) {
    const std::size_t n = std::min(piece, in.size() - i);
    p.feed({in.data() + i, n}, [&](const InboundParser::Event& e) { out.push_back(keep(e)); });
  }
  return out;
}

Bytes block(int counter, std::uint8_t fill) {
  std::array<std::uint8_t, wire::kBlockSize> b{};
  const Bytes payload(wire::kBlockPayload, fill);
  wire::buildBlock(b, counter, payload);
  return {b.begin(), b.end()};
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct ParseCase {
  const char* name;
  Bytes stream;
  std::vector<Bytes> commands;  // expected command frames in order
};
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParserCases : public ::testing::TestWithParam<ParseCase> {};

// Pieces of 1 cut every frame at every possible place, and 4096 is longer than any of these
// streams, so that one goes in whole. A new parser per size keeps an unfinished frame from leaking
// into the next round.
TEST_P(ParserCases, SameFramesWhateverTheChunking) {
  for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{4096}}) {
    InboundParser p;
    const auto events = feedAll(p, GetParam().stream, piece);
    std::vector<Bytes> got;
    for (const auto& e : events) {
      EXPECT_EQ(e.kind, Kind::Command);
      got.push_back(e.bytes);
    }
    EXPECT_EQ(got, GetParam().commands) << "piece " << piece;
  }
}

// In the second case 0x0D 0x99 is no command, so the parser moves on one byte at a time. At 0x0D
// 0x0D it must drop just the first, because the second one leads 0x0D 0xB2 0x07.
INSTANTIATE_TEST_SUITE_P(
    Streams, ParserCases,
    ::testing::Values(
        ParseCase{
            "every_command_length",
            {0x0D, 0x12, 0x00, 0x0D, 0xB0, 0xF8, 0x2A, 0x0D, 0xB2, 0x05, 0x0D, 0xB4, 0xF6},
            {{0x0D, 0x12, 0x00}, {0x0D, 0xB0, 0xF8, 0x2A}, {0x0D, 0xB2, 0x05}, {0x0D, 0xB4, 0xF6}}},
        ParseCase{"stray_and_unknown_bytes_skipped_one_at_a_time",
                  {0x55, 0x0D, 0x99, 0x0D, 0x0D, 0xB2, 0x07, 0xAA},
                  {{0x0D, 0xB2, 0x07}}},
        ParseCase{"value_byte_0x0D_inside_a_frame",
                  {0x0D, 0xB0, 0x0D, 0x0D, 0x0D, 0xB2, 0x0D},
                  {{0x0D, 0xB0, 0x0D, 0x0D}, {0x0D, 0xB2, 0x0D}}},
        ParseCase{"unfinished_frame_is_kept", {0x0D, 0xB0, 0x01}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InboundParser, BlocksAfterStartWithCommandsBetween) {
  const Bytes start{0x0D, 0xB3, 0x01, 0x09, 0x9B, 0x0B, 0x00, 0x00};  // 2971 bytes
  const Bytes b1 = block(2, 0x0D), b2 = block(3, 0x0F);               // payloads full of lead bytes
  const Bytes cmd{0x0D, 0xB2, 0x10};
  const Bytes stream = cat({start, b1, cmd, b2, cmd});
  for (std::size_t piece : {std::size_t{1}, std::size_t{700}, stream.size()}) {
    InboundParser p;
    const auto ev = feedAll(p, stream, piece);
    ASSERT_EQ(ev.size(), 5u) << piece;
    EXPECT_EQ(ev[0].kind, Kind::Command);
    EXPECT_EQ(ev[1].kind, Kind::Block);
    EXPECT_EQ(ev[1].bytes, b1);
    EXPECT_EQ(ev[2].bytes, cmd);
    EXPECT_EQ(ev[3].bytes, b2);
    EXPECT_EQ(ev[4].bytes, cmd);
    // Two blocks do not end block mode by themselves.
    EXPECT_TRUE(p.expectingBlocks());
  }
}

TEST(InboundParser, HandlerCanEndBlockModeMidFeed) {
  const Bytes start{0x0D, 0xB3, 0x01, 0x09, 0x00, 0x00, 0x00, 0x00};
  Bytes stream = cat({start, block(2, 0x11), {0x82, 0x0D, 0xB2, 0x01}});
  InboundParser p;
  std::vector<Kept> ev;
  p.feed(stream, [&](const InboundParser::Event& e) {
    ev.push_back(keep(e));
    // The whole stream goes in with one feed, so the switch has to take effect on bytes which that
    // same call has yet to parse.
    if (e.kind == Kind::Block) p.expectBlocks(false);
  });
  ASSERT_EQ(ev.size(), 3u);  // start, block, then 0x82 skipped as a stray byte
  EXPECT_EQ(ev[2].bytes, (Bytes{0x0D, 0xB2, 0x01}));
}

}  // namespace
}  // namespace tomq::sim
