// A real link against the simulated KDW on loopback, with the receive task running,
// and the update dialog on top, all inside a fresh temporary working directory.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <ostream>

#include "link/link_state.h"
#include "link/receive_task.h"
#include "sim/kdw_sim.h"
#include "tests/support/locale_rule.h"
#include "tests/support/work_dir.h"
#include "update/update_dialog.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace tomq::test {

void writeFile(const QString& name, const QByteArray& bytes);
QByteArray randomBytes(std::size_t n, unsigned seed);
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// How far the tests shrink the transfer's time limits. Sanitizer builds run many times
// slower, so they keep more of each limit lest an answer miss the watchdog.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr double kTestTimeScale = 0.5;
#else
inline constexpr double kTestTimeScale = 0.05;
#endif

class UpdateFixture : public ::testing::Test {
 public:
  // Shrinks every transfer time limit by `scale` for the test.
  explicit UpdateFixture(double scale = kTestTimeScale);
  void SetUp() override;
  void TearDown() override;

  bool linkConnected();
  // Opens the dialog as the setup dialog does while the link is up.
  void openDialog();
  // Writes the image as FW.BIN, chooses it and runs Start to the end of the transfer.
  void runTransfer(const QByteArray& image, const sim::UpdateBehaviour& behaviour);
  // Waits until the upload task has returned and its last calls have run.
  void settle();

  // Counts are shown with the locale's separator; the transfer tests read them with ','.
  LocaleScope locale_{QLocale(QLocale::English, QLocale::UnitedStates)};
  double scale_;
  std::unique_ptr<WorkDir> dir_;
  std::unique_ptr<sim::KdwSim> sim_;
  std::shared_ptr<LinkState> link_;
  std::unique_ptr<ReceiveTask> receive_;
  std::unique_ptr<TF_Update> dlg_;
  QStringList shown_;                     // L_Bytes after each display step of the task
  std::shared_ptr<ProtocolTrace> trace_;  // set before SetUp to trace the link
};

}  // namespace tomq::test
