#include "app/setup_dialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QShortcut>
#include <algorithm>
#include <mutex>

#include "app/design.h"
#include "app/error_display.h"
#include "app/session.h"
#include "app/settings_file.h"
#include "app/shortcuts.h"
#include "panels/accessible_announcer.h"
#include "panels/accessible_follow.h"
#include "panels/accessible_role.h"
#include "update/update_dialog.h"

namespace tomq {

namespace {

QLabel* label(QWidget* parent, const char* name, const char* text, int left, int top,
              int pixelSize) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  l->setFont(design::font(pixelSize));
  l->move(left, top);
  // Must follow setFont(), because the fitting size depends on the font.
  l->adjustSize();
  return l;
}

// Keeps key chords out of the address field: Alt with a letter or digit is a button's
// key (the main window's Alt+O among them, pressed while this dialog has the
// keyboard), never part of an address, and Close would save and apply it. AltGr
// characters do not come with the Alt modifier and are typed as usual.
class NoChordText : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if ((key->modifiers() & Qt::AltModifier) && !(key->modifiers() & Qt::ControlModifier) &&
          !key->text().isEmpty() && key->text().at(0).isPrint())
        return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

// What holds the connect progress bar: the dialog's status area to assistive
// technology. The bar counts down a connect attempt's time, not the progress of a
// task: a screen reader that read it out as it filled ("3 percent", "100 percent")
// made a failed connect sound like one coming through. Screen readers leave a status
// bar's progress bars unread as they change; the bar's value stays readable.
class LinkActivity : public QWidget {
  Q_OBJECT
 public:
  explicit LinkActivity(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("linkActivity"));
    setAccessibleName(QStringLiteral("Link activity"));
  }
};

}  // namespace

void applyHost(LinkState& link, const std::string& host) { link.setHost(host); }

TF_Setup::TF_Setup(Session& session, SetupHost& host, QWidget* parent)
    : QDialog(parent), session_(session), main_(host) {
  setObjectName("F_Setup");
  // A title bar to move it by, without window buttons; its heading is its title.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowStaysOnTopHint);
  design::headingAsTitle(this, QStringLiteral("TNX Setup"));
  setModal(false);
  setFixedSize(541, 311);
  design::setVerticalGradient(this, {{0.0, QColor(0x27, 0xDB, 0xBC)},
                                     {0.975, QColor(0xE0, 0xF5, 0xF9)},
                                     {0.994, QColor(0xFF, 0xFF, 0xFF)},
                                     {1.0, QColor(0xFF, 0xFF, 0xFF)}});

  Label1 = label(this, "Label1", "TNX Setup", 8, -6, 36);
  design::place(Label1, 8, -6, 217, 47);
  design::setTextColor(Label1, QColor(0xFF, 0x14, 0x93));  // deep pink
  Label2 = label(this, "Label2", "KDW Name_S/N:", 17, 55, 24);

  E_HDD = new QLineEdit(settings::kDefaultHost, this);
  E_HDD->setObjectName("E_HDD");
  design::place(E_HDD, 216, 52, 305, 41);
  E_HDD->setFont(design::font(24));
  E_HDD->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  E_HDD->installEventFilter(new NoChordText(E_HDD));

  Label3 = label(this, "Label3", "Alive Counter:", 17, 119, 24);
  LCnt = label(this, "LCnt", "0", 185, 119, 24);
  Label4 = label(this, "Label4", "Version:", 393, 119, 24);
  LVer = label(this, "LVer", "XX", 489, 119, 24);
  // The counter and the version take any value whole: the counter up to the version's
  // label, the version up to the dialog's edge (a value wider than the design's "0"
  // and "XX" would be cut by their fitted sizes).
  LCnt->resize(Label4->x() - LCnt->x() - 8, LCnt->height());
  LVer->resize(std::max(LVer->width(), width() - LVer->x() - 4), LVer->height());
  LVer->setFocusPolicy(Qt::NoFocus);
  E_HDD->setAccessibleName(QStringLiteral("KDW Name_S/N"));
  // What the fields are, whatever their captions say.
  auto explain = [](QWidget* w, const char* what) {
    w->setToolTip(QString::fromUtf8(what));
    w->setAccessibleDescription(QString::fromUtf8(what));
  };
  explain(E_HDD, "Address of the KDW: its IP address or host name");
  // The counter and the version are described by their texts (followText): a tooltip.
  LCnt->setToolTip(QStringLiteral("Reports received from the KDW since the link came up"));
  LVer->setToolTip(
      QStringLiteral("Instrument set the KDW reports (its identity byte, hexadecimal)"));
  main_.displayFollower().followText(LCnt, QStringLiteral("Alive Counter"));
  main_.displayFollower().followText(LVer, QStringLiteral("Version"));
  main_.noticeAnnouncer().addWindow(this);

  setAccessibleRole(LinkActivity::staticMetaObject, QAccessible::StatusBar);
  auto* activity = new LinkActivity(this);
  design::place(activity, 20, 176, 501, 20);
  PB_Con = new QProgressBar(activity);
  PB_Con->setObjectName("PB_Con");
  design::place(PB_Con, 0, 0, 501, 20);
  PB_Con->setOrientation(Qt::Horizontal);
  PB_Con->setRange(0, 100);
  PB_Con->setValue(0);
  PB_Con->setTextVisible(false);

  auto button = [this](const char* name, const char* text, int l, int w) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    design::place(b, l, 216, w, 60);
    b->setFont(design::font(28));
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoDefault(false);
    return b;
  };
  B_Connect = button("B_Connect", "Connect", 20, 149);
  B_Close = button("B_Close", "Close", 191, 154);
  B_Update = button("B_Update", "Update", 367, 154);
  PB_Con->setAccessibleName(QStringLiteral("Connect progress"));
  explain(PB_Con, "Link activity: fills while connecting, full while connected");
  keys::giveShortcut(B_Connect, keys::kConnect);
  keys::giveShortcut(B_Update, keys::kUpdate);
  keys::giveShortcut(B_Close, keys::kCloseDialog);  // Escape does what Close does
  connect(B_Connect, &QPushButton::clicked, this,
          [this] { runHandler([this] { B_ConnectClick(); }); });
  connect(B_Close, &QPushButton::clicked, this, [this] { runHandler([this] { B_CloseClick(); }); });
  connect(B_Update, &QPushButton::clicked, this,
          [this] { runHandler([this] { B_UpdateClick(); }); });

  // The counter and version change many times a second; a screen reader hears them on
  // demand.
  auto* say = new QShortcut(QKeySequence(QString::fromLatin1(keys::kSayState.key)), this);
  connect(say, &QShortcut::activated, this,
          [this] { main_.noticeAnnouncer().announce(stateText()); });
  setAccessibleDescription(QStringLiteral("Alt+A says the alive counter and the version"));

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(100);
  connect(Timer1, &QTimer::timeout, this, [this] { runHandler([this] { Timer1Timer(); }); });
}

void TF_Setup::applyAddress() {
  applyHost(session_.link(), E_HDD->text().toLocal8Bit().toStdString());
}

void TF_Setup::B_ConnectClick() {
  E_HDD->clearFocus();
  LVer->setText("XX");
  applyAddress();
  QCoreApplication::processEvents();
  if (B_Connect->text() == "Connect") {
    session_.link().setLinkWanted(true);
    // Heard at once; the result follows ("KDW connected!" or "Connect failed").
    const QString address = E_HDD->text().trimmed();
    main_.noticeAnnouncer().announce(address.isEmpty()
                                         ? QStringLiteral("Connecting, with no address")
                                         : QStringLiteral("Connecting to ") + address);
  } else {
    session_.link().setLinkWanted(false);
    main_.hidePanels();
  }
  Timer1->start();
}

void TF_Setup::Timer1Timer() {
  if (PB_Con->value() < 100) {
    const int timeout = session_.link().connectTimeout();
    const int step = timeout > 0 ? 10000 / timeout : 100;
    PB_Con->setValue(std::min(100, PB_Con->value() + step));
  } else {
    Timer1->stop();
    PB_Con->setValue(0);
    // The bar's end is no success: a connect that ran out says so.
    if (session_.link().linkWanted() && !session_.link().connected()) {
      main_.noticeAnnouncer().announce(QStringLiteral("Connect failed: KDW not found!"));
    }
  }
}

QString TF_Setup::stateText() const {
  return QStringLiteral("%1 Alive counter %2, version %3")
      .arg(session_.link().connected() ? QStringLiteral("KDW connected!")
                                       : QStringLiteral("KDW not found!"),
           LCnt->text(), LVer->text());
}

void TF_Setup::B_CloseClick() {
  // Comes first because it can throw SettingsError; the window then stays open and the address is
  // not applied.
  settings::write(E_HDD->text().toLocal8Bit().toStdString(), main_.stepPosition("TB_Freq"),
                  main_.stepPosition("TB_Qu"));
  Timer1->stop();
  applyAddress();
  // close() delivers the close event before it returns, so the flag need only be set around this
  // call.
  closingByButton_ = true;
  close();
  closingByButton_ = false;
}

void TF_Setup::B_UpdateClick() {
  const bool up = session_.link().linkWanted() && session_.link().connected();
  if (F_Update) {
    F_Update->B_Start->setEnabled(up);
    F_Update->exec();
  }
}

void TF_Setup::LinkConnected() {
  // B_ConnectClick compares this caption with "Connect", so a change of wording must be made in
  // all three methods.
  B_Connect->setText("Disconnect");
  PB_Con->setValue(100);
  Timer1->stop();
  // The address cannot be edited while the link is up; LinkDisconnected enables the field again.
  E_HDD->setEnabled(false);
}

void TF_Setup::LinkDisconnected() {
  B_Connect->setText("Connect");
  PB_Con->setValue(0);
  LVer->setText("XX");
  E_HDD->setEnabled(true);
}

// QDialog's own reject() would hide the window without saving the settings or applying the
// address.
void TF_Setup::reject() {}

void TF_Setup::closeEvent(QCloseEvent* event) {
  if (closingByButton_) {
    event->accept();
  } else {
    event->ignore();
  }
}

void TF_Setup::showEvent(QShowEvent* event) {
  if (const QWidget* main = parentWidget()) {
    QRect r = frameGeometry();
    r.moveCenter(main->frameGeometry().center());
    move(r.topLeft());
  }
  QDialog::showEvent(event);
  // The keyboard starts in the address box; while it is disabled (connected), on
  // Connect/Disconnect, so that a screen reader has a control in focus and not the
  // dialog alone. The buttons still take no focus by Tab or click.
  if (E_HDD->isEnabled()) {
    E_HDD->setFocus(Qt::ActiveWindowFocusReason);
  } else {
    B_Connect->setFocus(Qt::ActiveWindowFocusReason);
  }
}

}  // namespace tomq

#include "setup_dialog.moc"
