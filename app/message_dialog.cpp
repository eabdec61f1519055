/*
 * Builds a fixed-size warning that the operator leaves through one of its buttons. Each button
 * carries its result as a property, and the shared click handler hands that value to done().
 * Escape and close requests from the window system are turned away by reject() and closeEvent().
 */
#include "app/message_dialog.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include "app/design.h"
#include "app/error_display.h"
#include "app/shortcuts.h"

namespace tomq {

namespace {

const char* const kModalResult = "modalResult";

}  // namespace

TF_Message::TF_Message(QWidget* parent) : QDialog(parent) {
  setObjectName("F_Message");
  // A title bar to move it by, without window buttons; its heading is its title.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowStaysOnTopHint);
  design::headingAsTitle(this, QStringLiteral("Attention!"));
  setFixedSize(641, 445);
  design::setSolidBackground(this, QColor(0xFE, 0xCE, 0x7F));

  Label1 = new QLabel("Attention!", this);
  Label1->setObjectName("Label1");
  design::place(Label1, 204, 10, 231, 41);
  Label1->setFont(design::font(48));
  design::setTextColor(Label1, QColor(0xDC, 0x14, 0x3C));  // crimson

  Rectangle1 = new QFrame(this);
  Rectangle1->setObjectName("Rectangle1");
  design::place(Rectangle1, 15, 63, 610, 258);
  Rectangle1->setFrameShape(QFrame::Box);
  design::setSolidBackground(Rectangle1, QColor(0xF0, 0xFF, 0xFF));  // azure

  Message = new QLineEdit("No Text", this);
  Message->setObjectName("Message");
  design::place(Message, 32, 80, 577, 225);
  // Read-only rather than disabled, so the text can still take the focus and be selected and
  // copied.
  Message->setReadOnly(true);
  Message->setFont(design::font(24));
  Message->setAlignment(Qt::AlignCenter);

  auto button = [this](const char* name, const char* text, int l, int t, int w, int h, int result,
                       bool visible) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    design::place(b, l, t, w, h);
    b->setFont(design::font(36));
    // B_OKClick() reads this back; a button without it would end the dialog with 0, which is
    // QDialog::Rejected.
    b->setProperty(kModalResult, result);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return could then
    // press one.
    b->setAutoDefault(false);
    b->setVisible(visible);
    connect(b, &QPushButton::clicked, this, [this, b] { runHandler([&] { B_OKClick(b); }); });
    return b;
  };
  // Only B_OK starts out visible; the others appear when other code shows them. B_Shutdown alone
  // yields Accepted (1), while B_OK and B_Cancel yield 2.
  B_OK = button("B_OK", "OK", 208, 352, 225, 65, ResultClose, true);
  B_Shutdown = button("B_Shutdown", "Shut down!", 328, 327, 241, 74, ResultOk, false);
  B_Cancel = button("B_Cancel", "Cancel", 208, 415, 225, 66, ResultClose, false);
  Message->setAccessibleName(QStringLiteral("Message"));
  keys::giveShortcut(B_OK, keys::kOk);
}

void TF_Message::B_OKClick(QPushButton* sender) {
  // True only while done() runs, so a close event that arrives during it is accepted and one at
  // another time is ignored.
  closingByButton_ = true;
  done(sender->property(kModalResult).toInt());
  closingByButton_ = false;
}

void TF_Message::reject() {}

void TF_Message::closeEvent(QCloseEvent* event) {
  if (closingByButton_) {
    event->accept();
  } else {
    event->ignore();
  }
}

void TF_Message::showEvent(QShowEvent* event) {
  // Centred anew at each showing, on the primary screen and not over the parent, so a place it was
  // moved to earlier is not kept.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect r = frameGeometry();
    r.moveCenter(screen->availableGeometry().center());
    move(r.topLeft());
  }
  QDialog::showEvent(event);
}

}  // namespace tomq
