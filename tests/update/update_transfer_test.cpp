// Whole transfers through the dialog against the simulated KDW, with the receive
// task delivering the acknowledgements as in the program.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <thread>

#include "link/wire.h"
#include "tests/support/link_access.h"
#include "update/transfer_timing.h"
#include "update_fixture.h"

namespace tomq::test {
namespace {

using Start = sim::UpdateBehaviour::Start;
constexpr int kPayload = 1435;

std::vector<std::uint8_t> bytesOf(const QByteArray& a) {
  return {reinterpret_cast<const std::uint8_t*>(a.constData()),
          reinterpret_cast<const std::uint8_t*>(a.constData()) + a.size()};
}

class Transfer : public UpdateFixture {};

struct SizeCase {
  const char* name;
  int size;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class ImageSizes : public UpdateFixture, public ::testing::WithParamInterface<SizeCase> {};

// Every block carries its sequence byte, the image in order and 0xFF after the
// image's end; the KDW's copy is the file; the last block goes out a second time.
TEST_P(ImageSizes, ArriveWhole) {
  const SizeCase c = GetParam();
  const QByteArray image =
      randomBytes(static_cast<std::size_t>(c.size), static_cast<unsigned>(c.size) + 1);
  runTransfer(image, {});
  EXPECT_EQ(dlg_->L_Bytes->text(), "Transfer OK!");
  EXPECT_EQ(dlg_->L_Send->text(), "Bytes sent:");
  EXPECT_EQ(dlg_->PB_Sent->value(), c.size ? 100 : 0);
  EXPECT_FALSE(dlg_->B_Start->isEnabled());
  EXPECT_EQ(sim_->startCommands(), 1);
  EXPECT_EQ(sim_->announcedImageSize(), static_cast<std::uint32_t>(c.size));

  const int blocks = (c.size + kPayload - 1) / kPayload;
  const std::size_t onWire = blocks ? std::size_t(blocks) + 1 : 0;  // with the second copy
  ASSERT_TRUE(
      waitUntil([&] { return sim_->receivedBlocks().size() >= onWire; }, std::chrono::seconds(5)));
  const auto got = sim_->receivedBlocks();
  ASSERT_EQ(got.size(), onWire);
  EXPECT_EQ(sim_->receivedImage(), bytesOf(image));
  for (int b = 0; b < blocks; ++b) {
    ASSERT_EQ(got[b].size(), wire::kBlockSize);
    EXPECT_EQ(got[b][0], 0x80 | ((b + 2) & 0x7F)) << "block " << b + 1;
    const int n = std::min(kPayload, c.size - b * kPayload);
    EXPECT_TRUE(
        std::equal(got[b].begin() + 1, got[b].begin() + 1 + n,
                   reinterpret_cast<const std::uint8_t*>(image.constData()) + b * kPayload));
    EXPECT_TRUE(std::all_of(got[b].begin() + 1 + n, got[b].end(), [](auto v) { return v == 0xFF; }))
        << "block " << b + 1;
  }
  if (blocks) {
    EXPECT_EQ(got[blocks], got[blocks - 1]);
  }
  if (c.size == 127 * 1435 + 1) {
    EXPECT_EQ(got[125][0], 0xFF);
    EXPECT_EQ(got[126][0], 0x80);
    EXPECT_EQ(got[127][0], 0x81);
  }
  if (c.size == 100000) {
    // The count after each acknowledgement, then the result.
    QStringList want = {"0", "0"};
    for (int off = kPayload; off < 100000; off += kPayload) want << QLocale().toString(off);
    want << "Transfer OK!";
    EXPECT_EQ(shown_, want);
    EXPECT_EQ(want[want.size() - 2], "99,015");
  }
  // The watchdog started with the second copy changes nothing on screen.
  if (blocks) {
    EXPECT_TRUE(
        waitUntil([&] { return !dlg_->Timer->isActive(); }, 2 * TransferTiming::watchdog()));
  }
  EXPECT_EQ(dlg_->L_Bytes->text(), "Transfer OK!");
  EXPECT_FALSE(dlg_->Timer->isActive());
}

INSTANTIATE_TEST_SUITE_P(Update, ImageSizes,
                         ::testing::Values(SizeCase{"Empty", 0}, SizeCase{"OneByte", 1},
                                           SizeCase{"OneFullBlock", 1435},
                                           SizeCase{"OneByteOver", 1436},
                                           SizeCase{"CounterWraps", 127 * 1435 + 1},
                                           SizeCase{"Random100000", 100000}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StartCase {
  const char* name;
  sim::UpdateBehaviour behaviour;
  const char* send;   // L_Send afterwards
  const char* bytes;  // L_Bytes afterwards
  bool blocksSent;
};

sim::UpdateBehaviour startWith(Start s, int clearingMs = 0, std::uint8_t code = 7) {
  sim::UpdateBehaviour b;
  b.start = s;
  b.clearingMs = clearingMs;
  b.startCode = code;
  return b;
}

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartAnswers : public UpdateFixture, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartAnswers, LeadToTheirTexts) {
  const StartCase& c = GetParam();
  runTransfer(randomBytes(3000, 7), c.behaviour);
  EXPECT_EQ(dlg_->L_Send->text(), QString(c.send));  // a fresh dialog: no text left before
  EXPECT_EQ(dlg_->L_Bytes->text(), QString(c.bytes));
  EXPECT_FALSE(dlg_->values().UpRunning);
  EXPECT_FALSE(dlg_->Timer2->isActive());
  EXPECT_EQ(sim_->startCommands(), 1);
  if (c.blocksSent) {
    EXPECT_EQ(sim_->receivedImage().size(), 3000u);
  } else {
    QTest::qWait(50);
    EXPECT_TRUE(sim_->receivedBlocks().empty());
  }
}

// The clearing tick at the tests' time scale (the same in every build, relative to it).
const int kTick = static_cast<int>(500 * kTestTimeScale);

INSTANTIATE_TEST_SUITE_P(
    Update, StartAnswers,
    ::testing::Values(
        StartCase{"Ready", startWith(Start::Ready), "Bytes sent:", "Transfer OK!", true},
        StartCase{"ClearingThenReady", startWith(Start::ClearingThenReady, 4 * kTick),
                  "Bytes sent:", "Transfer OK!", true},
        StartCase{"ClearingForEver", startWith(Start::ClearingForever), "Bytes sent:", "Timeout!",
                  false},
        StartCase{"NoAnswer", startWith(Start::Silent), "", "Connection Timeout!", false},
        StartCase{"OtherCode", startWith(Start::Code, 0, 7), "", "0", false},
        StartCase{"NegativeCode", startWith(Start::Code, 0, 1), "", "0", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct BlockCase {
  std::uint8_t code;
  const char* text;
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << "code " << int(c.code); }

class BlockAnswers : public UpdateFixture, public ::testing::WithParamInterface<BlockCase> {};

// The second of three blocks is answered with the code; the transfer ends with its
// text, sends nothing more, and the watchdog left running changes nothing.
TEST_P(BlockAnswers, EndTheTransferWithTheirText) {
  const BlockCase& c = GetParam();
  sim::UpdateBehaviour b;
  b.failAtBlock = 2;
  b.blockCode = c.code;
  runTransfer(randomBytes(3 * 1435, c.code), b);
  EXPECT_EQ(dlg_->L_Bytes->text(), QString(c.text));
  EXPECT_EQ(dlg_->L_Send->text(), "Bytes sent:");
  EXPECT_EQ(dlg_->PB_Sent->value(), 33);
  ASSERT_TRUE(waitUntil([&] { return !dlg_->Timer->isActive(); }, 4 * TransferTiming::watchdog()));
  QCoreApplication::processEvents();
  EXPECT_EQ(dlg_->L_Bytes->text(), QString(c.text));
  EXPECT_EQ(sim_->receivedBlocks().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Update, BlockAnswers,
    ::testing::Values(BlockCase{1, "Could not set new boot partition!"},
                      BlockCase{2, "NACK_TX_Queue"}, BlockCase{3, "NACK_TX_Memory"},
                      BlockCase{4, "Error on data sequence!"}, BlockCase{5, "NACK_RX_Time"},
                      BlockCase{6, "Error on data read / write!"},
                      BlockCase{90, "Unknown Exception!"}, BlockCase{255, "Unknown Exception!"}),
    [](const auto& info) { return "Code" + std::to_string(info.param.code); });

// A block whose answer never comes ends the transfer through the watchdog.
TEST_F(Transfer, MissingBlockAnswerEndsWithConnectionTimeout) {
  sim::UpdateBehaviour b;
  b.silentAtBlock = 2;
  runTransfer(randomBytes(3 * 1435, 3), b);
  EXPECT_EQ(dlg_->L_Bytes->text(), "Connection Timeout!");
  EXPECT_EQ(sim_->receivedBlocks().size(), 2u);
}

// The KDW closes the link instead of answering a block: the transfer still ends
// with "Connection Timeout!", and the dialog can be closed again.
TEST_F(Transfer, LinkDroppedMidTransferEndsWithConnectionTimeout) {
  sim::UpdateBehaviour b;
  b.dropAtBlock = 2;
  runTransfer(randomBytes(4 * 1435, 4), b);
  EXPECT_EQ(dlg_->L_Bytes->text(), "Connection Timeout!");
  EXPECT_FALSE(dlg_->transferring());
  EXPECT_TRUE(dlg_->B_Close->isEnabled());
  dlg_->B_Close->click();
  EXPECT_FALSE(dlg_->isVisible());
}

// The watchdog of the second copy of the last block must not end the transfer that
// the operator starts right after.
TEST_F(Transfer, LeftoverWatchdogDoesNotEndTheNextTransfer) {
  runTransfer(randomBytes(100, 5), {});
  ASSERT_EQ(dlg_->L_Bytes->text(), "Transfer OK!");
  dlg_->hide();
  // Clearing outlasts the leftover watchdog but not the 22 ticks of Timer2.
  const int clearing =
      static_cast<int>((TransferTiming::watchdog() + 4 * TransferTiming::clearingTick()).count());
  runTransfer(randomBytes(200, 6), startWith(Start::ClearingThenReady, clearing));
  EXPECT_EQ(dlg_->L_Bytes->text(), "Transfer OK!");
}

// The operator starts the next transfer the moment the last one has ended, before
// its task has returned: the new transfer gets exactly its own blocks and answers.
TEST_F(Transfer, NextTransferStartedAtOnceIsNotDisturbedByTheLastTask) {
  struct Case {
    const char* name;
    sim::UpdateBehaviour first;
    const char* firstText;
  };
  sim::UpdateBehaviour silent;
  silent.silentAtBlock = 2;  // the watchdog ends it while its task still waits
  const Case cases[] = {{"after Transfer OK!", {}, "Transfer OK!"},
                        {"after the watchdog", silent, "Connection Timeout!"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("FW.BIN", randomBytes(5 * 1435, 11));
    sim_->setUpdateBehaviour(c.first);
    openDialog();
    dlg_->RB_FirmwareClick();
    dlg_->B_StartClick();
    ASSERT_EQ(dlg_->L_Bytes->text(), c.firstText);

    const QByteArray second = randomBytes(3 * 1435 + 7, 12);
    writeFile("FW.BIN", second);
    sim_->setUpdateBehaviour({});
    dlg_->B_StartClick();  // at once: no wait for the last task
    EXPECT_EQ(dlg_->L_Bytes->text(), "Transfer OK!");
    settle();
    ASSERT_TRUE(sim_->waitForBlocks(5, std::chrono::seconds(2)));
    const auto got = sim_->receivedImage();
    EXPECT_EQ(
        QByteArray(reinterpret_cast<const char*>(got.data()), static_cast<qsizetype>(got.size())),
        second);
    EXPECT_EQ(sim_->blockSequenceBytes(),
              (std::vector<std::uint8_t>{0x82, 0x83, 0x84, 0x85, 0x85}));
    dlg_->hide();
  }
}

TEST_F(Transfer, CloseDuringATransferTakesEffectWhenItHasEnded) {
  const int tick = static_cast<int>(TransferTiming::clearingTick().count());
  bool visibleAfterClick = false;
  QTimer::singleShot(tick, dlg_.get(), [&] {
    dlg_->B_Close->click();
    visibleAfterClick = dlg_->isVisible() && dlg_->transferring();
  });
  runTransfer(randomBytes(2000, 8), startWith(Start::ClearingThenReady, 6 * tick));
  EXPECT_TRUE(visibleAfterClick);
  EXPECT_EQ(dlg_->L_Bytes->text(), "Transfer OK!");
  EXPECT_FALSE(dlg_->isVisible());
}

TEST_F(Transfer, ReopenedDialogStartsFreshButKeepsTheSendText) {
  runTransfer(randomBytes(3000, 9), {});
  dlg_->hide();
  openDialog();
  EXPECT_EQ(dlg_->E_Firmware->text(), "No File");
  EXPECT_EQ(dlg_->L_Bytes->text(), "0");
  EXPECT_EQ(dlg_->PB_Sent->value(), 0);
  EXPECT_EQ(dlg_->L_Send->text(), "Bytes sent:");
  EXPECT_TRUE(dlg_->B_Start->isEnabled());
}

// The program closes while a transfer runs: the nested wait is left, the dialog is
// destroyed with the task still waiting, and nothing freed is touched afterwards.
TEST_F(Transfer, ClosingTheProgramDuringATransferIsSafe) {
  const int tick = static_cast<int>(TransferTiming::clearingTick().count());
  writeFile("FW.BIN", randomBytes(3000, 10));
  sim_->setUpdateBehaviour(startWith(Start::ClearingForever));
  const long holders = link_.use_count();  // the fixture, the receive task, the dialog
  openDialog();
  dlg_->RB_FirmwareClick();
  QTimer::singleShot(3 * tick, qApp, [] { QCoreApplication::exit(0); });
  dlg_->B_StartClick();  // left when the application quits
  EXPECT_TRUE(dlg_->taskRunning());
  EXPECT_TRUE(dlg_->values().UpRunning);
  dlg_.reset();  // ends the task, which touches nothing of the dialog afterwards
  // Let the application's loop machinery forget the exit for the tests that follow.
  QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
  QCoreApplication::exec();
  // The link stays usable for whatever comes next.
  EXPECT_TRUE(linkConnected());
  // The task runs to its end (touching nothing freed) and lets go of the link, as
  // the dialog did when it went.
  EXPECT_TRUE(QTest::qWaitFor([&] { return link_.use_count() == holders - 1; },
                              static_cast<int>(TransferTiming::startAnswerWait().count()) * 2));
}

// The dialog goes away while the task waits inside its synchronous display (the
// main thread is busy elsewhere): the display returns at once, the task ends within
// the dialog's wait for it, and nothing waits out that limit.
TEST_F(Transfer, DialogGoingAwayWhileTheTaskWaitsInADisplay) {
  writeFile("FW.BIN", randomBytes(200 * 1435, 12));
  sim_->setUpdateBehaviour({});
  openDialog();
  dlg_->RB_FirmwareClick();
  QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
  dlg_->B_StartClick();  // left when the application quits, the transfer running
  ASSERT_TRUE(dlg_->taskRunning());
  // The main thread handles no events from here, so the task ends up in a display it
  // cannot leave: after taking the start answer (the code is there, the event reset
  // again), after writing a further block, or after a block whose answer is there
  // but not taken (the event still set: the task is past the display's start).
  const std::size_t blocks = sim_->receivedBlocks().size();
  auto inDisplay = [&] {
    const bool answered = link_->answerCode() == 0;
    const bool taken = !LinkStateTestAccess::answerWaiting(*link_);
    return sim_->receivedBlocks().size() > blocks || (answered && (taken || blocks > 0));
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!inDisplay() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(inDisplay());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto t0 = std::chrono::steady_clock::now();
  dlg_.reset();
  // The dialog waits at most 2000 ms for the task; a display still waiting for the
  // main thread would hold it there for all of it.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
  QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
  QCoreApplication::exec();
  EXPECT_TRUE(linkConnected());
}

// Panel frames written on the main thread while the task writes its blocks: every
// frame and every block reaches the KDW whole, none cut into another. The shipped
// time limits: the KDW answers every frame with reports, which delays its answers.
class BusyTransfer : public UpdateFixture {
 public:
  BusyTransfer() : UpdateFixture(1.0) {}
};

TEST_F(BusyTransfer, PanelFramesDuringAnUploadAreNeverSplicedIntoABlock) {
  int sent = 0;
  QTimer panel;
  QObject::connect(&panel, &QTimer::timeout,
                   [&] { sent += link_->send(wire::setFrequency(1000 + sent % 1000)) ? 1 : 0; });
  panel.start(1);  // a frame every millisecond of the dialog's wait
  const QByteArray image = randomBytes(200 * 1435 + 77, 13);
  sim::UpdateBehaviour b;
  b.lateMs = 2;  // the transfer lasts a while: 200 answers at least 2 ms apart
  runTransfer(image, b);
  panel.stop();
  EXPECT_EQ(dlg_->L_Bytes->text(), "Transfer OK!");
  EXPECT_EQ(sim_->receivedImage(), bytesOf(image));
  EXPECT_EQ(sim_->strayBytes(), 0u);
  EXPECT_EQ(sim_->cutFrames(), 0);
  ASSERT_GT(sent, 50);  // frames went out between and beside the blocks
  std::size_t frequencyFrames = 0;
  ASSERT_TRUE(waitUntil(
      [&] {
        frequencyFrames = 0;
        for (const auto& c : sim_->commands()) frequencyFrames += c.command == wire::kSetFrequency;
        return frequencyFrames >= static_cast<std::size_t>(sent);
      },
      std::chrono::seconds(5)));
  EXPECT_EQ(frequencyFrames, static_cast<std::size_t>(sent));
}

// Whether the main thread is free to run the watchdog on time, or busy past it.
class SlowTransfer : public UpdateFixture, public ::testing::WithParamInterface<bool> {
 public:
  SlowTransfer() : UpdateFixture(0.4) {}
};

// An answer later than the watchdog but within the task's own wait is not acted on,
// also when a busy main thread cannot run the watchdog before the answer comes.
TEST_P(SlowTransfer, AnswerAfterTheWatchdogIsNotActedOn) {
  sim::UpdateBehaviour b;
  b.lateMs = static_cast<int>(
      (TransferTiming::watchdog() + TransferTiming::blockAnswerWait()).count() / 2);
  if (GetParam()) {
    QTimer::singleShot(50, qApp,
                       [] { std::this_thread::sleep_for(TransferTiming::blockAnswerWait()); });
  }
  runTransfer(randomBytes(3 * 1435, 11), b);
  EXPECT_EQ(dlg_->L_Bytes->text(), "Connection Timeout!");
  QTest::qWait(b.lateMs);
  EXPECT_EQ(sim_->receivedBlocks().size(), 1u);
  EXPECT_EQ(dlg_->L_Bytes->text(), "Connection Timeout!");
}

INSTANTIATE_TEST_SUITE_P(MainThread, SlowTransfer, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Busy" : "Free"; });

}  // namespace
}  // namespace tomq::test
