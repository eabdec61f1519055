// The three panels on a plain window with a small host in place of the main
// window, and helpers that drive them with real input events.
#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <memory>

#include "panels/panel_host.h"
#include "panels/qms_panel.h"
#include "panels/tnx_panel.h"
#include "panels/vbk_panel.h"
#include "tests/support/sim_link.h"

namespace tomq::test {

class TestHost : public PanelHost {
 public:
  explicit TestHost(SimLink& link) : model_(link.link(), &KnobStep) {}
  InstrumentModel& instruments() override { return model_; }
  void armRepeat() override { ++armed; }
  void SB_FUpMouseDown(QObject* sender) override {
    if (qms && qms->isVisibleTo(qms->parentWidget())) {
      qms->frequencyArrow(sender);
    } else if (vbk) {
      vbk->frequencyArrow(sender);
    }
  }

  int KnobStep = 0;
  int armed = 0;
  QmsPanel* qms = nullptr;
  VbkPanel* vbk = nullptr;

 private:
  InstrumentModel model_;
};

// One panel of type P on a shown, active window.
template <class P>
class PanelWindow {
 public:
  explicit PanelWindow(TestHost& host) : window_(std::make_unique<QWidget>()) {
    panel = new P(host, window_.get());
    window_->resize(panel->size());
    window_->show();
    QApplication::setActiveWindow(window_.get());
    if (!QTest::qWaitForWindowActive(window_.get())) throw std::runtime_error("window not active");
  }
  QWidget* window() { return window_.get(); }
  P* panel = nullptr;

 private:
  std::unique_ptr<QWidget> window_;
};

// Enters the edit with a click, replaces its text by typing and leaves it by Return.
inline void typeAndLeave(QLineEdit* edit, const QString& text) {
  QTest::mouseClick(edit, Qt::LeftButton);
  edit->selectAll();
  if (text.isEmpty()) {
    QTest::keyClick(edit, Qt::Key_Delete);
  } else {
    QTest::keyClicks(edit, text);
  }
  QTest::keyClick(edit, Qt::Key_Return);
}

// A press and release on an arrow or button.
inline void press(QAbstractButton* b) {
  QTest::mousePress(b, Qt::LeftButton);
  QTest::mouseRelease(b, Qt::LeftButton);
}

}  // namespace tomq::test
