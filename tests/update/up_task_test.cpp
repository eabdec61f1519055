// The upload task on its own, with a host that records what it is asked to do.
#include "update/up_task.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "link/socket_client.h"
#include "link/wire.h"
#include "tests/support/link_access.h"
#include "tests/support/listener.h"
#include "update/transfer_timing.h"

namespace tomq {
namespace {

class RecordingHost : public UpTaskHost {
 public:
  explicit RecordingHost(std::shared_ptr<TransferValues> v) : values_(std::move(v)) {}
  void display() override { add("display " + values_->bytesText().toStdString()); }
  void startTimer(UpTimer t, std::chrono::milliseconds ms) override {
    add(std::string(t == UpTimer::Watchdog ? "start Timer " : "start Timer2 ") +
        std::to_string(ms.count()));
    if (t == UpTimer::Watchdog && onWatchdogStart) onWatchdogStart();
  }
  // Runs on the task's thread where it starts the watchdog: after its reset of the
  // event, just before the block write.
  std::function<void()> onWatchdogStart;
  void stopTimer(UpTimer t) override { add(t == UpTimer::Watchdog ? "stop Timer" : "stop Timer2"); }
  void finished() override { add("finished"); }
  std::vector<std::string> log() const {
    std::lock_guard l(m_);
    return log_;
  }

 private:
  void add(std::string s) {
    std::lock_guard l(m_);
    log_.push_back(std::move(s));
  }
  std::shared_ptr<TransferValues> values_;
  mutable std::mutex m_;
  std::vector<std::string> log_;
};

// A block that cannot be written ends the task at once, without a display: the
// watchdog it started just before is what ends the transfer for the operator.
TEST(UpTask, FailedBlockWriteLeavesTheEndToTheWatchdog) {
  auto link = std::make_shared<LinkState>();  // no client: every write fails
  auto values = std::make_shared<TransferValues>();
  values->UpRunning = true;
  values->setBytesText("0");
  LinkStateTestAccess::answer(*link, 0);  // the KDW answered the start command with 0
  auto host = std::make_shared<RecordingHost>(values);
  auto image = std::make_shared<QByteArray>(3000, 'x');
  TransferTiming::setScale(1.0);
  TUpTask task(link, values, image, host, QLocale(QLocale::English, QLocale::UnitedStates));
  task.Invoke();

  const std::vector<std::string> expected = {"display 0", "start Timer 5500", "finished"};
  EXPECT_EQ(host->log(), expected);
  EXPECT_TRUE(values->UpRunning);
  EXPECT_EQ(link->answerCode(), -1);
  EXPECT_EQ(values->sendText(), "Bytes sent:");
}

// With the answer to the start command already there, an image of 0 bytes ends with
// "Transfer OK!" at once: no block, no watchdog, an empty bar.
TEST(UpTask, EmptyImageSendsNothing) {
  auto link = std::make_shared<LinkState>();
  auto values = std::make_shared<TransferValues>();
  values->UpRunning = true;
  values->setBytesText("0");
  LinkStateTestAccess::answer(*link, 0);
  auto host = std::make_shared<RecordingHost>(values);
  TUpTask task(link, values, std::make_shared<QByteArray>(), host, QLocale());
  task.Invoke();
  const std::vector<std::string> expected = {"display 0", "stop Timer", "display Transfer OK!",
                                             "finished"};
  EXPECT_EQ(host->log(), expected);
  EXPECT_FALSE(values->UpRunning);
  EXPECT_EQ(values->upProgress(), 0);
}

// Every byte the peer receives until nothing more comes for a while.
std::vector<std::uint8_t> readAll(int fd) {
  std::vector<std::uint8_t> got;
  std::uint8_t buf[4096];
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, 200) > 0) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.insert(got.end(), buf, buf + n);
  }
  return got;
}

// A stale answer (the KDW answering the block before twice) lands after the task's
// reset of the event and before its next block write. The task sets the code to
// "none" before that write, so the stale 0 is never taken for the answer to the new
// block: the transfer ends with "Unknown Exception!" and no further block goes out.
TEST(UpTask, StaleAnswerBeforeABlockWriteIsNotTakenForItsAnswer) {
  test::Listener server;
  auto link = std::make_shared<LinkState>();
  link->configure([&](ClientSettings& tcpc) {
    tcpc.Host = "127.0.0.1";
    tcpc.Port = server.port();
  });
  link->rebuildClient();
  {
    std::lock_guard lock(LinkStateTestAccess::clientLock(*link));
    LinkStateTestAccess::client(*link)->Connect();
  }
  const int peer = server.accept();
  ASSERT_GE(peer, 0);
  auto values = std::make_shared<TransferValues>();
  values->UpRunning = true;
  values->setBytesText("0");
  LinkStateTestAccess::answer(*link, 0);  // the KDW answered the start command with 0
  auto host = std::make_shared<RecordingHost>(values);
  host->onWatchdogStart = [&link = *link] { LinkStateTestAccess::answer(link, 0); };
  TransferTiming::setScale(1.0);
  TUpTask task(link, values, std::make_shared<QByteArray>(3 * 1435, 'x'), host, QLocale());
  task.Invoke();

  EXPECT_FALSE(values->UpRunning);
  EXPECT_EQ(values->bytesText(), "Unknown Exception!");
  EXPECT_EQ(readAll(peer).size(), wire::kBlockSize) << "only the first block went out";
  ::close(peer);
}

}  // namespace
}  // namespace tomq
