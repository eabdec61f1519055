// The three panels on a plain window, each taking the instrument model over a
// simulated KDW's link, and helpers that drive them with real input events.
#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <memory>

#include "panels/qms_panel.h"
#include "panels/tnx_panel.h"
#include "panels/vbk_panel.h"
#include "tests/support/sim_link.h"

namespace tomq::test {

// The model the panels take, and in the main window's place what it does with the QMS
// and VBK panels' requests: the shared frequency arrow runs the QMS branch while the
// QMS panel is visible and the VBK branch otherwise, and the repeat timer's arming is
// counted.
class PanelRig {
 public:
  explicit PanelRig(SimLink& link) : model_(link.link(), &KnobStep) {}
  InstrumentModel& instruments() { return model_; }

  void wire(TnxPanel&) {}
  void wire(QmsPanel& panel) {
    qms_ = &panel;
    QObject::connect(&panel, &QmsPanel::frequencyArrowPressed, &panel,
                     [this](QObject* sender) { frequencyArrow(sender); });
    QObject::connect(&panel, &QmsPanel::arrowStepped, &panel, [this] { ++armed; });
  }
  void wire(VbkPanel& panel) {
    vbk_ = &panel;
    QObject::connect(&panel, &VbkPanel::frequencyArrowPressed, &panel,
                     [this](QObject* sender) { frequencyArrow(sender); });
    QObject::connect(&panel, &VbkPanel::arrowStepped, &panel, [this] { ++armed; });
  }

  int KnobStep = 0;
  int armed = 0;  // times the repeat timer was armed

 private:
  void frequencyArrow(QObject* sender) {
    if (qms_ && qms_->isVisibleTo(qms_->parentWidget())) {
      qms_->frequencyArrow(sender);
    } else if (vbk_) {
      vbk_->frequencyArrow(sender);
    }
  }
  InstrumentModel model_;
  QmsPanel* qms_ = nullptr;
  VbkPanel* vbk_ = nullptr;
};

// One panel of type P on a shown, active window.
template <class P>
class PanelWindow {
 public:
  explicit PanelWindow(PanelRig& rig) : window_(std::make_unique<QWidget>()) {
    panel = new P(rig.instruments(), window_.get());
    rig.wire(*panel);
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
