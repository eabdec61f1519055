// The simulated KDW's side of a firmware transfer.
#include <gtest/gtest.h>

#include <random>

#include "tests/sim/sim_fixture.h"

namespace tomq::sim::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Start = UpdateBehaviour::Start;

bool isAck(const wire::Item& it) { return it.kind == wire::Item::Kind::Ack; }

class UpdateTest : public SimTest {
 protected:
  void SetUp() override { ASSERT_TRUE(startLinked(simOptions(InstrumentSet::TnxVbk, 0))); }

  // Other items that come before the ack are read and dropped. A time-out gives nullopt, which
  // equals no code, so `ASSERT_EQ(nextAck(), 0)` fails on a missing answer as well as on a wrong
  // one.
  std::optional<int> nextAck(std::chrono::milliseconds limit = 2s) {
    const auto a = readUntil(client, limit, isAck);
    return a ? std::optional<int>(a->value) : std::nullopt;
  }

  // Sends block number `n` (1-based) of `image`.
  void sendBlock(const Bytes& image, int n) {
    // Zero-filled, so whatever buildBlock leaves unwritten after a short payload is 0 and the
    // block keeps its full size.
    std::array<std::uint8_t, wire::kBlockSize> b{};
    const std::size_t off = static_cast<std::size_t>(n - 1) * wire::kBlockPayload;
    // The last block takes the rest: with 1436 bytes, block 2 starts at 1435 and carries 1 byte.
    // `n` must not go past the image, because the unsigned subtraction would wrap.
    const std::size_t len = std::min(wire::kBlockPayload, image.size() - off);
    // The number handed on is one ahead of `n`, so block 1 is built with 2.
    // NewStartBeginsAFreshImage expects 0x82 as the first byte of that block.
    wire::buildBlock(b, n + 1, {image.data() + off, len});
    client.send(b);
    // Kept so that a test can send the same block again or compare it with what the simulator
    // recorded.
    last_ = Bytes(b.begin(), b.end());
  }

  // The size is the seed, so a given size yields the same bytes in each run and a failure can be
  // repeated.
  static Bytes randomImage(std::size_t n) {
    std::mt19937 g(static_cast<unsigned>(n));
    Bytes img(n);
    for (auto& b : img) b = static_cast<std::uint8_t>(g());
    return img;
  }

  Bytes last_;
};

struct StartCase {
  const char* name;
  UpdateBehaviour behaviour;
  // The codes expected in order; an empty list means that no answer may come.
  std::vector<int> answers;
};
// GoogleTest finds this by argument type and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartAnswer : public UpdateTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartAnswer, AnswersTheStartCommand) {
  sim->setUpdateBehaviour(GetParam().behaviour);
  client.send(wire::startUpdate(70000));
  std::vector<int> got;
  while (auto code = nextAck(400ms)) got.push_back(*code);
  // The loop above ends only after 400 ms without an ack, so this comparison catches surplus
  // answers as well as missing ones. The clearing time of 150 ms fits into that gap, so the 0
  // after a 90 is still collected.
  EXPECT_EQ(got, GetParam().answers);
  EXPECT_EQ(sim->announcedImageSize(), 70000u);
  EXPECT_EQ(sim->startCommands(), 1);
}

// `code` matters to the case that answers with Start::Code; the other cases leave it at its
// default.
UpdateBehaviour startWith(Start s, std::uint8_t code = 7) {
  UpdateBehaviour b;
  b.start = s;
  b.startCode = code;
  b.clearingMs = 150;
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Behaviours, StartAnswer,
    ::testing::Values(StartCase{"ready", startWith(Start::Ready), {0}},
                      StartCase{
                          "clearing_then_ready", startWith(Start::ClearingThenReady), {90, 0}},
                      StartCase{"clearing_forever", startWith(Start::ClearingForever), {90}},
                      StartCase{"silent", startWith(Start::Silent), {}},
                      StartCase{"code", startWith(Start::Code, 3), {3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateTest, ClearingLastsItsTimeBeforeReady) {
  sim->setUpdateBehaviour(startWith(Start::ClearingThenReady));
  // Timed from before the start command (the clearing cannot begin earlier), so a
  // late read of the 90 cannot shorten what is measured.
  const auto t0 = std::chrono::steady_clock::now();
  client.send(wire::startUpdate(10));
  ASSERT_EQ(nextAck(), 90);
  ASSERT_EQ(nextAck(), 0);
  // The bound lies below the configured 150 ms to leave room for timer tolerance, yet a 0 sent
  // straight after the 90 would still fail.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 100ms);
}

// An AckFrame reaches the client whole: the first read after it arrives holds all
// 1436 bytes, also while telemetry frames are being split.
class AckInOnePiece : public UpdateTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AckInOnePiece, FirstReadHoldsTheWholeFrame) {
  sim->setSplitFrames(GetParam());
  ASSERT_TRUE(drainToHere());
  client.send(wire::startUpdate(1435));
  // recvOnce reads the socket and ignores `pending`, so earlier bytes have to be drained before
  // the command is sent. The exact size check fails on a partial frame and also on one with other
  // bytes joined to it.
  const auto first = client.recvOnce(2s);
  ASSERT_EQ(first.size(), wire::kAckFrameSize);
  EXPECT_EQ(first[0], 0x0F);
  EXPECT_EQ(first[1], 0x00);
}

// Bool() runs the test with split frames off and on.
INSTANTIATE_TEST_SUITE_P(SplitOrNot, AckInOnePiece, ::testing::Bool());

TEST_F(UpdateTest, SplitAcksComeInTwoPieces) {
  // A pause long enough that even a slow (sanitizer) reader sees the two pieces apart.
  sim->setSplitAcks(true, 1000ms);
  ASSERT_TRUE(drainToHere());
  client.send(wire::startUpdate(10));
  EXPECT_EQ(client.recvOnce(2s), (Bytes{0x0F, 0x00}));
  // This 100 ms wait falls inside the 1000 ms pause, so nothing may arrive yet. The 2 s allowed
  // for the body outlast the rest of the pause.
  EXPECT_TRUE(client.recvOnce(100ms).empty());
  EXPECT_EQ(client.readExactly(wire::kAckBodySize, 2s).size(), wire::kAckBodySize);
}

class WholeTransfer : public UpdateTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(WholeTransfer, ImageKeptByteForByteAndRepeatedLastBlockNotAnswered) {
  const Bytes image = randomImage(GetParam());
  // Division rounded up: 1436 bytes give (1436 + 1434) / 1435 = 2 blocks, and 0 bytes give 1434 /
  // 1435 = 0.
  const int blocks =
      static_cast<int>((image.size() + wire::kBlockPayload - 1) / wire::kBlockPayload);
  client.send(wire::startUpdate(static_cast<std::uint32_t>(image.size())));
  ASSERT_EQ(nextAck(), 0);
  Bytes seq;
  for (int n = 1; n <= blocks; ++n) {
    sendBlock(image, n);
    // The first byte of each block is collected as sent, to be compared with the simulator's own
    // record at the end.
    seq.push_back(last_[0]);
    client.send(wire::setAttenuator(n % 64));  // panel commands between blocks
    // Each block is answered before the next one goes out, so an ack can belong only to the block
    // just sent.
    ASSERT_EQ(nextAck(), 0) << "block " << n;
  }
  EXPECT_TRUE(sim->imageComplete());
  // An empty image has sent no block, so there is none to repeat.
  if (blocks > 0) {
    client.send(last_);  // the panel sends its last block once more
    seq.push_back(last_[0]);
    // Waiting for the extra block to be counted proves that it arrived. Otherwise the silence
    // checked next could merely mean that it was still on its way.
    ASSERT_TRUE(sim->waitForBlocks(static_cast<std::size_t>(blocks) + 1, 2s));
    EXPECT_FALSE(nextAck(300ms)) << "the repeated block is not answered";
    EXPECT_EQ(sim->repeatedBlocks(), 1);
    EXPECT_EQ(sim->receivedBlocks().back(), last_);
  }
  // The repeat shows up in receivedBlocks() and in the sequence bytes, but must not be appended to
  // the image a second time.
  EXPECT_EQ(sim->receivedImage(), image);
  EXPECT_EQ(sim->blockSequenceBytes(), seq);
  // 200 blocks end at level 200 % 64 = 8; without blocks the expected level is 0.
  EXPECT_EQ(sim->level(), blocks % 64);  // the commands between blocks were taken
  // After the transfer, commands are parsed as before.
  client.send(wire::setFrequency(9000));
  EXPECT_TRUE(readUntil(client, 1s, [](const wire::Item& it) {
    return isTelemetry(it, wire::kSettingReport) && it.frequency() == 9000;
  }));
}

// 0 bytes: no block; 1435: one full block; 1436: a second block with one byte;
// 200 blocks: the sequence byte wraps.
INSTANTIATE_TEST_SUITE_P(Sizes, WholeTransfer,
                         ::testing::Values(std::size_t{0}, std::size_t{1435}, std::size_t{1436},
                                           std::size_t{200 * 1435 - 17}));

struct BlockCase {
  const char* name;
  UpdateBehaviour behaviour;
  std::vector<int> answers;  // to blocks 1, 2, 3 in turn; -1: none
  // Whether the simulator is expected to close the connection.
  bool dropped;
};
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

class BlockAnswer : public UpdateTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(BlockAnswer, AnswersEachBlockAsConfigured) {
  const auto& c = GetParam();
  sim->setUpdateBehaviour(c.behaviour);
  const Bytes image = randomImage(3 * 1435);
  client.send(wire::startUpdate(static_cast<std::uint32_t>(image.size())));
  ASSERT_EQ(nextAck(), 0);
  std::size_t accepted = 0;
  for (std::size_t i = 0; i < c.answers.size(); ++i) {
    sendBlock(image, static_cast<int>(i) + 1);
    // A silent case has to sit out the whole limit, so it gets a short one; an expected answer
    // ends the wait as soon as it comes.
    const auto code = nextAck(c.answers[i] < 0 ? 300ms : 2s);
    if (c.answers[i] < 0) {
      EXPECT_FALSE(code) << "block " << i + 1;
    } else {
      EXPECT_EQ(code, c.answers[i]) << "block " << i + 1;
      // Adds 1 only for code 0, since a block answered otherwise or not at all must not reach the
      // image.
      accepted += c.answers[i] == 0;
    }
  }
  // The wait is long where a close is expected and short where the connection must stay open,
  // because that case uses up its full time.
  EXPECT_EQ(client.waitClosed(c.dropped ? 1s : 100ms), c.dropped);
  // With answers {0, 4} only the first 1435 bytes may be there.
  EXPECT_EQ(sim->receivedImage(), Bytes(image.begin(), image.begin() + 1435 * accepted));
}

// Blocks count from 1, and 0 leaves that fault off, as in the all_accepted case, where the code 1
// is never sent.
UpdateBehaviour blocksWith(int failAt, std::uint8_t code, int silentAt, int dropAt) {
  UpdateBehaviour b;
  b.failAtBlock = failAt;
  b.blockCode = code;
  b.silentAtBlock = silentAt;
  b.dropAtBlock = dropAt;
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Behaviours, BlockAnswer,
    ::testing::Values(BlockCase{"all_accepted", blocksWith(0, 1, 0, 0), {0, 0, 0}, false},
                      BlockCase{"sequence_error_at_2", blocksWith(2, 4, 0, 0), {0, 4}, false},
                      BlockCase{"clearing_code_at_1", blocksWith(1, 90, 0, 0), {90}, false},
                      BlockCase{"silent_at_2", blocksWith(0, 1, 2, 0), {0, -1}, false},
                      BlockCase{"drop_at_3", blocksWith(0, 1, 0, 3), {0, 0, -1}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateTest, LateAnswerComesAfterItsDelay) {
  UpdateBehaviour b;
  b.lateMs = 200;
  sim->setUpdateBehaviour(b);
  client.send(wire::startUpdate(100));
  ASSERT_EQ(nextAck(), 0);  // the start answer is not delayed
  // Taken before the block is sent, so the measured time includes the whole delay. The check for
  // 190 ms leaves 10 ms of tolerance below the configured 200.
  const auto t0 = std::chrono::steady_clock::now();
  sendBlock(randomImage(100), 1);
  EXPECT_FALSE(nextAck(100ms));
  EXPECT_EQ(nextAck(), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 190ms);
}

TEST_F(UpdateTest, NewStartBeginsAFreshImage) {
  const Bytes a = randomImage(2000), b = randomImage(700);
  client.send(wire::startUpdate(2000));
  ASSERT_EQ(nextAck(), 0);
  // An image of 2000 bytes needs two blocks, so the transfer is still open when the second start
  // command arrives.
  sendBlock(a, 1);
  ASSERT_EQ(nextAck(), 0);
  client.send(wire::startUpdate(700));  // the first transfer given up half way
  ASSERT_EQ(nextAck(), 0);
  sendBlock(b, 1);
  ASSERT_EQ(nextAck(), 0);
  EXPECT_EQ(sim->receivedImage(), b);
  EXPECT_EQ(sim->startCommands(), 2);
  // Image and sequence record start again with each start command, while startCommands() keeps
  // counting. Only the byte of the second transfer's block 1 is left.
  EXPECT_EQ(sim->blockSequenceBytes(), Bytes{0x82});
}

// As the program runs it: no byte records, the same exchange and the image kept.
class UnrecordedUpdateTest : public UpdateTest {
 protected:
  // Replaces UpdateTest::SetUp without calling it, so the simulator is started once, with these
  // options.
  void SetUp() override {
    Options o = simOptions(InstrumentSet::TnxVbk, 0);
    o.keepBytes = false;
    ASSERT_TRUE(startLinked(o));
  }
};

TEST_F(UnrecordedUpdateTest, TransferKeepsTheImageButNoBytes) {
  const Bytes image = randomImage(3000);
  client.send(wire::startUpdate(3000));
  ASSERT_EQ(nextAck(), 0);
  // 3000 bytes make three blocks: 1435, 1435 and 130.
  for (int n = 1; n <= 3; ++n) {
    sendBlock(image, n);
    ASSERT_EQ(nextAck(), 0) << "block " << n;
  }
  EXPECT_EQ(sim->receivedImage(), image);
  // keepBytes = false empties the raw byte records checked below, but the received blocks are
  // still kept.
  EXPECT_EQ(sim->receivedBlocks().size(), 3u);
  EXPECT_EQ(sim->receivedBlocks().back(), last_);
  EXPECT_TRUE(sim->receivedBytes().empty());
  EXPECT_TRUE(sim->sentBytes().empty());
}

}  // namespace
}  // namespace tomq::sim::test
