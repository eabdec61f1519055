// The program's four windows in a private working directory, linked to a simulated
// KDW on loopback; for the tests of the main window's panel handlers and display.
#pragma once

#include <QApplication>
#include <QTest>
#include <chrono>
#include <fstream>
#include <stdexcept>

#include "app/main_window.h"
#include "app/setup_dialog.h"
#include "app/windows.h"
#include "sim/kdw_sim.h"
#include "tests/support/marker_capture.h"
#include "tests/support/sim_link.h"
#include "tests/support/work_dir.h"

namespace tomq::test {

class WindowRig {
 public:
  explicit WindowRig(sim::InstrumentSet set) : sim_(options(set)) {
    sim_.start();
    std::ofstream("KDW3.CFG", std::ios::binary) << "127.0.0.1\r\n0\r\n0\r\n";
    qputenv("TOMQ_KDW_PORT", QByteArray::number(sim_.port()));
    w_ = createWindows();
    w_.F_TNX->show();
    QApplication::setActiveWindow(w_.F_TNX.get());
    if (!QTest::qWaitForWindowActive(w_.F_TNX.get())) throw std::runtime_error("window not active");
    // The KDW answers the link's OpenLink with its identity and a report.
    const bool shown = QTest::qWaitFor(
        [&] { return main().P_TNX->isVisibleTo(&main()) || main().P_QMS->isVisibleTo(&main()); },
        5000);
    if (!shown) throw std::runtime_error("no instrument panel shown");
  }
  ~WindowRig() {
    if (w_.F_TNX) {
      w_.F_TNX->close();
      w_.F_TNX.reset();
    }
  }

  TF_TNX& main() { return *w_.F_TNX; }
  Windows& windows() { return w_; }
  TF_Setup& setup() { return *w_.F_Setup; }
  LinkState& link() { return *w_.F_TNX->link_; }
  InstrumentModel& model() { return w_.F_TNX->instruments(); }
  sim::KdwSim& sim() { return sim_; }

  bool connected() { return link().connected(); }
  // Takes the link down and waits until the receive task has closed it.
  void linkDown() {
    link().setLinkWanted(false);
    if (!QTest::qWaitFor([&] { return !connected(); }, 3000)) throw std::runtime_error("still up");
  }
  void linkUp() {
    const int links = sim_.openLinkCount();
    link().setLinkWanted(true);
    if (!sim_.waitForOpenLinks(links + 1, std::chrono::seconds(5)))
      throw std::runtime_error("no link");
  }

  // The command frames sent by the action, up to a marker frame sent through the
  // working client after it (the main thread is the only sender here).
  template <class Action>
  Frames sentBy(Action&& action) {
    sim_.clearReceived();
    action();
    bool sent = false;
    const auto got =
        framesUpToMarker(sim_, 0, [&](const Frame& marker) { return sent = link().send(marker); });
    if (!sent) throw std::runtime_error("marker not sent");
    if (!got) throw std::runtime_error("the marker frame did not arrive");
    return *got;
  }

 private:
  static sim::Options options(sim::InstrumentSet set) {
    sim::Options o;
    o.set = set;
    o.reportIntervalMs = 0;  // the KDW reports only in answer to commands
    return o;
  }

  sim::KdwSim sim_;
  WorkDir dir_{"tomq-panels"};
  Windows w_;
};

}  // namespace tomq::test
