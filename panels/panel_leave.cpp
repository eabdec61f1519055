#include "panels/panel_leave.h"

#include <QEvent>

#include "panels/panel_widgets.h"
#include "panels/typing_edit.h"

namespace tomq {

namespace {

class LeaveWhenHidden : public QObject {
 public:
  explicit LeaveWhenHidden(QWidget* panel) : QObject(panel), panel_(panel) {}

  bool eventFilter(QObject* watched, QEvent* e) override {
    // The panel's own hide event comes before its controls are hidden and before the
    // toolkit moves the focus on from a hidden control.
    if (watched == panel_ && e->type() == QEvent::Hide) leave();
    return false;
  }

 private:
  void leave() {
    for (TypingEdit* edit : panel_->findChildren<TypingEdit*>()) edit->abandonTyping();
    for (ArrowButton* arrow : panel_->findChildren<ArrowButton*>()) {
      if (arrow->isDown()) arrow->setDown(false);
    }
    // The window's focus control, also while another window (a dialog) is active.
    QWidget* focus = panel_->window()->focusWidget();
    if (focus && panel_->isAncestorOf(focus)) focus->clearFocus();
  }

  QWidget* panel_;
};

}  // namespace

void leaveWhenHidden(QWidget* panel) { panel->installEventFilter(new LeaveWhenHidden(panel)); }

}  // namespace tomq
