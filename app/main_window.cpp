#include "app/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "app/design.h"
#include "app/display_refresh.h"
#include "app/error_display.h"
#include "app/link_alert.h"
#include "app/message_dialog.h"
#include "app/settings_file.h"
#include "app/setup_dialog.h"
#include "app/shortcuts.h"
#include "map/station_settings.h"
#include "panels/accessible_role.h"
#include "panels/edit_accessible.h"
#include "panels/knob_accessible.h"

namespace tomq {

namespace {

constexpr int kDesignWidth = 1408;
constexpr int kDesignHeight = 543;
constexpr int kNarrowWidth = 500;
constexpr int kStartNoticeMs = 3500;  // the connect timeout and a little
constexpr int kVbkLeft = 962;         // P_VBK keeps its distance to the right edge

}  // namespace

TF_TNX::TF_TNX(Session& session, QWidget* parent)
    : QWidget(parent),
      session_(session),
      KnobStep(session.knobStep()),
      link_(session.sharedLink()) {
  buildControls();
  connect(&session_, &Session::linkConnected, this, [this] { TCPCConnected(); });
  connect(&session_, &Session::linkDisconnected, this, [this] { TCPCDisconnected(); });
  // A lost or returning link is told by the desktop while the operator is elsewhere.
  auto* alert = new LinkAlert(LinkAlert::sessionBusAddress(), this);
  alert->setEnabled(LinkAlert::enabledIn(stationSettingsPath()));
  const auto inProgram = [] { return QApplication::activeWindow() != nullptr; };
  connect(&session_, &Session::linkConnected, alert,
          [alert, inProgram] { alert->linkChanged(true, true, inProgram()); });
  connect(&session_, &Session::linkDisconnected, alert, [this, alert, inProgram] {
    alert->linkChanged(false, session_.link().linkWanted(), inProgram());
  });
  connect(&session_, &Session::reportsTaken, this, [this] {
    if (F_Setup) TReSync::Paint(*this, *F_Setup);
  });
  FormCreate();
}

TF_TNX::~TF_TNX() { stopLink(); }

void TF_TNX::buildControls() {
  // A window to assistive technology, and its panels named groups of controls: a
  // screen reader takes the window around a control for the one the operator is in.
  setAccessibleRole(staticMetaObject, QAccessible::Window);
  for (const QMetaObject* panel :
       {&QmsPanel::staticMetaObject, &TnxPanel::staticMetaObject, &VbkPanel::staticMetaObject}) {
    setAccessibleRole(*panel, QAccessible::Grouping);
  }
  EditAccessible::installFactory();
  setObjectName("F_TNX");
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  // No caption of its own: the window system shows the program's display name in
  // the title bar and the task switcher.
  setAccessibleName(QStringLiteral("TNX panel"));
  resize(kDesignWidth, kDesignHeight);
  design::setVerticalGradient(this,
                              {{0.0, QColor(0x66, 0xEC, 0xAB)}, {1.0, QColor(0x9F, 0xD1, 0xEF)}});

  P_QMS = new QmsPanel(instruments(), this);
  P_QMS->setObjectName("P_QMS");
  design::place(P_QMS, 0, 0, 480, 457);
  P_TNX = new TnxPanel(instruments(), this);
  P_TNX->setObjectName("P_TNX");
  design::place(P_TNX, 480, 0, 473, 457);
  P_VBK = new VbkPanel(instruments(), this);
  P_VBK->setObjectName("P_VBK");
  design::place(P_VBK, kVbkLeft, 0, 450, 529);
  // The smallest size at which no panel covers another and the buttons below are
  // whole: the VBK panel, which keeps to the right edge, needs the TNX panel's width
  // and a gap beside it. It follows the VBK panel's showing and hiding.
  const auto fitMinimum = [this] {
    const bool vbk = P_VBK->isVisibleTo(this);
    setMinimumSize(vbk ? 2 * P_TNX->width() + 20 : kNarrowWidth, kDesignHeight);
  };
  (new design::ShowFollower(P_VBK, fitMinimum))->setParent(this);
  // Each panel is read under its title.
  for (auto [panel, title] : {std::pair<QWidget*, QLabel*>{P_QMS, P_QMS->Label6},
                              {P_TNX, P_TNX->Label1},
                              {P_VBK, P_VBK->Label9}}) {
    panel->setAccessibleName(title->text());
  }

  auto button = [this](const char* name, const char* text, int left) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    design::place(b, left, 464, 130, 56);
    b->setFont(design::font(32));
    b->setFocusPolicy(Qt::NoFocus);
    return b;
  };
  B_Off = button("B_Off", "On/Off", 20);
  B_Off->setCheckable(true);  // stays pressed
  // Its text shows the state ("On"/"Off"); its name stays, the state is its checked state.
  B_Off->setAccessibleName(QStringLiteral("On/Off"));
  // Pressed in (on) or standing out (off), unmistakably: the checked look of the
  // style alone is faint.
  B_Off->setStyleSheet(
      QStringLiteral("QPushButton#B_Off:checked { background: #2E7D32; color: white;"
                     " border: 3px inset #1B5E20; border-radius: 4px; }"
                     "QPushButton#B_Off:!checked { background: #F4F4F4; color: #202020;"
                     " border: 3px outset #A0A0A0; border-radius: 4px; }"));
  B_Close = button("B_Close", "Close", 175);
  B_Setup = button("B_Setup", "Setup", 330);
  keys::giveShortcut(B_Off, keys::kOnOff);
  keys::giveShortcut(B_Close, keys::kCloseProgram);
  keys::giveShortcut(B_Setup, keys::kSetup);
  connect(B_Off, &QPushButton::clicked, this, [this] { runHandler([this] { B_OffClick(); }); });
  connect(B_Close, &QPushButton::clicked, this, [this] { runHandler([this] { B_CloseClick(); }); });
  connect(B_Setup, &QPushButton::clicked, this, [this] { runHandler([this] { B_SetupClick(); }); });

  LConnect = new QLabel("KDW not found!", this);
  LConnect->setObjectName("LConnect");
  design::place(LConnect, 288, -1, 185, 32);
  LConnect->setFont(design::font(24));
  LConnect->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  LConnect->setWordWrap(false);

  // The status line under the buttons: what became of a value the operator gave.
  L_Note = new NoteLine(instruments(), this);
  design::place(L_Note, 20, 521, 460, 21);

  Label5 = new QLabel("V_06", this);
  Label5->setObjectName("Label5");
  Label5->setFont(design::font(24));
  Label5->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Label5->move(413, 424);
  Label5->adjustSize();
  Label5->setToolTip(QStringLiteral("Program version"));
  Label5->setAccessibleDescription(QStringLiteral("Program version"));

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  connect(Timer1, &QTimer::timeout, this, [this] { runHandler([this] { Timer1Timer(); }); });

  // Tab runs through the panels from left to right.
  setTabOrder(P_QMS->CornerButton2, P_TNX->S_Geber);
  setTabOrder(P_TNX->S_Geber, P_VBK->E_FreqA);

  accessibleDisplays = new AccessibleFollower(this);
  accessibleDisplays->followText(LConnect, QStringLiteral("Link state"));
  accessibleDisplays->followText(P_TNX->L_Grad, QStringLiteral("Direction"));
  accessibleDisplays->followText(P_TNX->L_CurrentTNX, QStringLiteral("TNX drive current"));
  accessibleDisplays->followText(P_QMS->L_CurrentQMS, QStringLiteral("QMS current"));
  accessibleDisplays->followStep(P_QMS->TB_Freq, [this] {
    return QString::number(P_QMS->frequencyStep()) + QStringLiteral(" kHz");
  });
  accessibleDisplays->followStep(
      P_QMS->TB_Qu, [this] { return QString::number(P_QMS->TB_Qu->value() == 0 ? 10 : 1); });
  accessibleDisplays->followStep(P_VBK->TB_FreqA, [this] {
    const int kHz = P_VBK->frequencyStep();
    return kHz >= 1000 ? QString::number(kHz / 1000) + QStringLiteral(" MHz")
                       : QString::number(kHz) + QStringLiteral(" kHz");
  });
  announcer = new AccessibleAnnouncer(this);
  announcer->addWindow(this);
  // The QMS and VBK panels' arrows share the frequency arrow handler and the repeat
  // timer, and their notices are spoken from this window.
  connect(P_QMS, &QmsPanel::frequencyArrowPressed, this, &TF_TNX::SB_FUpMouseDown);
  connect(P_VBK, &VbkPanel::frequencyArrowPressed, this, &TF_TNX::SB_FUpMouseDown);
  connect(P_QMS, &QmsPanel::arrowStepped, this, &TF_TNX::armRepeat);
  connect(P_VBK, &VbkPanel::arrowStepped, this, &TF_TNX::armRepeat);
  connect(P_QMS, &QmsPanel::notice, this, &TF_TNX::announce);
  connect(P_VBK, &VbkPanel::notice, this, &TF_TNX::announce);
  accessibleDisplays->followState(announcer, [this] { return LConnect->text(); });
  // Without a link at the start the link state never changes to be announced: it is
  // told once the first connect has had its time.
  QTimer::singleShot(kStartNoticeMs, this, [this] {
    if (!instruments().connected()) announce(LConnect->text());
  });
  // A step chosen by its keys is spoken (a screen reader says the position only).
  for (QAbstractSlider* step :
       {static_cast<QAbstractSlider*>(P_QMS->TB_Freq), static_cast<QAbstractSlider*>(P_QMS->TB_Qu),
        static_cast<QAbstractSlider*>(P_VBK->TB_FreqA)}) {
    // Once per key: a position passed over (the VBK's comma) is not said.
    connect(step, &QAbstractSlider::valueChanged, this, [this, step](int value) {
      if (step->hasFocus() && value == step->value()) announce(step->accessibleDescription());
    });
  }
  // The note on a typed value that went out changed, or not at all, is spoken too.
  connect(&instruments(), &InstrumentModel::told, this, &TF_TNX::announce);
  turnSpeech = new TurnSpeech([this](const QString& text) { announce(text); }, {}, this);
  // Every command, from whichever front-end, and every report.
  connect(&instruments(), &InstrumentModel::changed, turnSpeech, [this] {
    turnSpeech->update(instruments().sentDirection(), instruments().snapshot().position);
  });
  accessibleDisplays->followState(announcer, [this] {
    return B_Off->isChecked() ? QStringLiteral("Power on") : QStringLiteral("Power off");
  });
}

void TF_TNX::FormCreate() {
  // 1. Settings; any error ends this step silently, keeping what was applied. A first
  // start (no file yet, so no address to reach) says in the status line where the
  // address goes; opening Setup ends the hint.
  if (!std::filesystem::exists(settings::kFileName)) {
    L_Note->setText(QString::fromUtf8(kFirstStartHint));
    firstStartHint_ = true;
  }
  try {
    const auto values = settings::startupRead();
    if (values.host) link_->setHost(*values.host);
    if (values.freqStep) {
      if (auto* s = stepSelector("TB_Freq")) s->setValue(*values.freqStep);
    }
    if (values.qualityStep) {
      if (auto* s = stepSelector("TB_Qu")) s->setValue(*values.qualityStep);
    }
  } catch (...) {
  }

  // 2.-5. The session's link: the client configured, the link wanted, the receive
  // task started.
  session_.start();

  // 6. Layout
  P_TNX->move(0, 0);
  P_TNX->hide();
  P_QMS->hide();
  P_VBK->hide();
  // The panels are hidden before the window was ever shown, which tells the minimum
  // size nothing: the narrow window's minimum is set here.
  setMinimumWidth(kNarrowWidth);
  resize(kNarrowWidth, height());
}

void TF_TNX::TCPCConnected() {
  LConnect->setText("KDW connected!");
  if (F_Setup) F_Setup->LinkConnected();
  accessibleDisplays->refreshed();
}

void TF_TNX::TCPCDisconnected() {
  LConnect->setText("KDW not found!");
  if (F_Setup) F_Setup->LinkDisconnected();
  accessibleDisplays->refreshed();
}

void TF_TNX::FormClose() {
  // 1. Settings; an error ends the closing here.
  writeSettings();
  stopLink();
}

std::string TF_TNX::closeForTermination() {
  std::string failure;
  if (!linkStopped_) {
    try {
      writeSettings();
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = std::string("Cannot write ") + settings::kFileName;
    }
    stopLink();
  }
  close();  // no settings write any more: the window just goes
  return failure;
}

void TF_TNX::writeSettings() {
  const std::string host = link_->host();
  const std::string field =
      F_Setup ? F_Setup->E_HDD->text().toLocal8Bit().toStdString() : std::string();
  settings::write(settings::shutdownAddress(host, field), stepPosition("TB_Freq"),
                  stepPosition("TB_Qu"));
}

void TF_TNX::stopLink() {
  if (linkStopped_) return;
  linkStopped_ = true;
  session_.stop();
}

void TF_TNX::closeEvent(QCloseEvent* event) {
  const bool closed = linkStopped_ || runHandler([this] { FormClose(); });
  // A termination signal that came while the failure was shown has stopped the link.
  if (closed || linkStopped_) {
    event->accept();
  } else {
    event->ignore();  // the settings could not be written: the window stays open
  }
}

void TF_TNX::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (P_VBK) P_VBK->move(width() - (kDesignWidth - kVbkLeft), P_VBK->y());
}

void TF_TNX::B_CloseClick() { close(); }

void TF_TNX::hidePanels() {
  P_QMS->hide();
  P_VBK->hide();
  P_TNX->hide();
  resize(kNarrowWidth, height());
}

void TF_TNX::B_SetupClick() {
  if (firstStartHint_) {
    firstStartHint_ = false;
    if (L_Note->text() == QString::fromUtf8(kFirstStartHint)) L_Note->clear();
  }
  try {
    F_Setup->E_HDD->setText(QString::fromLocal8Bit(settings::addressRead()));
  } catch (const std::exception&) {
    F_Message->Message->setText("No KDW3.CFG file found!");
    F_Message->exec();
  }
  F_Setup->show();
  F_Setup->activateWindow();  // the keys go to it, with or without a window manager
}

QAbstractSlider* TF_TNX::stepSelector(const char* name) const {
  return P_QMS ? P_QMS->findChild<QAbstractSlider*>(name) : nullptr;
}

int TF_TNX::stepPosition(const char* name) const {
  const auto* s = stepSelector(name);
  return s ? s->value() : 0;
}

void TF_TNX::announce(const QString& text) { announcer->announce(text); }

void TF_TNX::showSet(kdw::InstrumentSet set) {
  QString window, notice;
  switch (set) {
    case kdw::InstrumentSet::Qms:
      window = QStringLiteral("QMS panel");
      notice = QStringLiteral("QMS receiver connected");
      break;
    case kdw::InstrumentSet::TnxVbk:
      window = QStringLiteral("TNX panel");
      notice = QStringLiteral("TNX direction knob and VBK preamplifier connected");
      break;
    default:
      window = QStringLiteral("TNX panel");
      notice = QStringLiteral("TNX direction knob connected");
      break;
  }
  setAccessibleName(window);
  // The focus went with the panel that was hidden: the knob takes it where it is shown
  // (an edit box is entered by the operator only).
  if (!focusWidget() && P_TNX->isVisibleTo(this)) P_TNX->S_Geber->setFocus(Qt::OtherFocusReason);
  announce(notice);
}

}  // namespace tomq
