/*
 * Builds the chain that the transfer tests run on, from the simulated KDW through the link and its
 * receive task to the dialog, and takes it down again. Each part needs the one before it, so SetUp
 * goes from the simulator upwards and TearDown starts with the dialog. A transfer writes an image,
 * chooses it and presses Start, then settles until the upload task is gone.
 */
#include "update_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <random>
#include <thread>

#include "update/transfer_timing.h"

namespace tomq::test {

void writeFile(const QString& name, const QByteArray& bytes) {
  // A failed assertion leaves only this function, and the caller carries on. The file is closed
  // when f goes out of scope.
  QFile f(name);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

// The same seed gives the same bytes on every platform, as the standard fixes the generator's
// output.
QByteArray randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  QByteArray out(static_cast<qsizetype>(n), '\0');
  for (auto& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  // Keeps handling events while it waits, so calls that other threads queue for the main thread
  // still run.
  return QTest::qWaitFor(done, static_cast<int>(limit.count()));
}

UpdateFixture::UpdateFixture(double scale) : scale_(scale) {}

void UpdateFixture::SetUp() {
  TransferTiming::setScale(scale_);
  dir_ = std::make_unique<WorkDir>();
  sim::Options opt;
  opt.bindAddress = "127.0.0.1";
  // Port 0 lets the system pick a free one, which is why the client's port is read from the
  // simulator after its start.
  opt.port = 0;
  sim_ = std::make_unique<sim::KdwSim>(opt);
  sim_->start();
  link_ = std::make_shared<LinkState>();
  link_->setTrace(trace_);
  link_->configure([this](ClientSettings& tcpc) {
    tcpc.Host = "127.0.0.1";
    tcpc.Port = sim_->port();
  });
  link_->rebuildClient();
  link_->setLinkWanted(true);
  receive_ = std::make_unique<ReceiveTask>(link_, [] {});
  receive_->start();
  ASSERT_TRUE(waitUntil([this] { return linkConnected(); }, std::chrono::seconds(10)));
  dlg_ = std::make_unique<TF_Update>(link_);
  QObject::connect(dlg_.get(), &TF_Update::displayed,
                   [this] { shown_.push_back(dlg_->L_Bytes->text()); });
}

void UpdateFixture::TearDown() {
  dlg_.reset();
  // Tells the receive task to end; it must have returned before the link and simulator go.
  link_->setClosing(true);
  if (receive_) {
    EXPECT_TRUE(receive_->waitFor(std::chrono::seconds(3)));
  }
  receive_.reset();
  sim_->stop();
  sim_.reset();
  link_.reset();
  dir_.reset();
  TransferTiming::setScale(1.0);
}

bool UpdateFixture::linkConnected() { return link_->connected(); }

void UpdateFixture::openDialog() {
  dlg_->B_Start->setEnabled(link_->linkWanted() && linkConnected());
  dlg_->show();
}

void UpdateFixture::runTransfer(const QByteArray& image, const sim::UpdateBehaviour& behaviour) {
  writeFile("FW.BIN", image);
  sim_->setUpdateBehaviour(behaviour);
  openDialog();
  dlg_->RB_FirmwareClick();
  ASSERT_EQ(dlg_->FirmwareFile, "FW.BIN");
  // Drops what opening and choosing displayed, leaving only the steps of this transfer.
  shown_.clear();
  dlg_->B_StartClick();
  settle();
}

void UpdateFixture::settle() {
  ASSERT_TRUE(waitUntil([this] { return !dlg_->taskRunning(); }, std::chrono::seconds(30)));
  // The task may have queued calls just before it returned; the second pass takes up events that
  // the first one posted.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
}

}  // namespace tomq::test
