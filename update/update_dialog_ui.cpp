// The update dialog's controls and its handlers around choosing the image file.
#include <QDir>
#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QShowEvent>
#include <algorithm>

#include "update/update_dialog.h"

namespace tomq {

namespace {

void setPixelFont(QWidget* w, int px) {
  QFont f = w->font();
  f.setPixelSize(px);
  w->setFont(f);
}

void setFill(QWidget* w, const QColor& colour) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, colour);
  w->setPalette(pal);
  w->setAutoFillBackground(true);
}

const QColor kMediumVioletRed(0xC7, 0x15, 0x85);
const QColor kAzure(0xF0, 0xFF, 0xFF);

}  // namespace

void TF_Update::buildControls() {
  setObjectName("F_Update");
  // A fixed frame without window buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  // Its heading is its title, for the window list, the task switcher and screen readers.
  setWindowTitle(QStringLiteral("Software Update"));
  setAccessibleName(QStringLiteral("Software Update"));
  setFixedSize(567, 480);
  setFill(this, kMediumVioletRed);

  Label1 = new QLabel("Software Update", this);
  Label1->setObjectName("Label1");
  Label1->setGeometry(8, 2, 313, 47);
  setPixelFont(Label1, 38);
  // Wider only where a font needs more than the design's width.
  Label1->resize(std::max(Label1->width(), Label1->sizeHint().width()), Label1->height());
  QPalette yellow = Label1->palette();
  yellow.setColor(QPalette::WindowText, Qt::yellow);
  Label1->setPalette(yellow);

  Rectangle1 = new QWidget(this);
  Rectangle1->setObjectName("Rectangle1");
  Rectangle1->setGeometry(15, 63, 538, 274);
  setFill(Rectangle1, kAzure);

  GB_Update = new QGroupBox("Update", this);
  GB_Update->setObjectName("GB_Update");
  GB_Update->setGeometry(24, 80, 505, 145);
  setPixelFont(GB_Update, 28);

  RB_Firmware = new QRadioButton("Firmware", GB_Update);
  RB_Firmware->setObjectName("RB_Firmware");
  RB_Firmware->setGeometry(16, 64, 305, 41);
  setPixelFont(RB_Firmware, 32);
  RB_Firmware->setFocusPolicy(Qt::NoFocus);
  // A lone radio button that FormShow can uncheck again.
  RB_Firmware->setAutoExclusive(false);

  E_Firmware = new QLineEdit("No File", GB_Update);
  E_Firmware->setObjectName("E_Firmware");
  E_Firmware->setGeometry(184, 64, 305, 44);
  E_Firmware->setReadOnly(true);
  setPixelFont(E_Firmware, 32);
  E_Firmware->setAlignment(Qt::AlignRight | Qt::AlignBottom);

  // A horizontal bar 441 wide across the middle of the dialog.
  PB_Sent = new QProgressBar(this);
  PB_Sent->setObjectName("PB_Sent");
  PB_Sent->setOrientation(Qt::Horizontal);
  PB_Sent->setGeometry(65, 246, 441, 28);
  PB_Sent->setRange(0, 100);
  PB_Sent->setValue(0);
  PB_Sent->setTextVisible(false);

  L_Send = new QLabel("Bytes:", this);
  L_Send->setObjectName("L_Send");
  L_Send->setGeometry(32, 288, 201, 33);
  setPixelFont(L_Send, 24);
  L_Send->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  {
    // Right-aligned: it grows to the left, as far as the panel behind it, until its
    // longest text ("Clearing memory:") fits whole.
    const QFontMetrics fm(L_Send->font());
    int need = L_Send->width();
    for (const char* t : {"Bytes:", uptext::kClearing, uptext::kBytesSent})
      need = std::max(need, fm.horizontalAdvance(QString::fromLatin1(t)) + 2);
    const int right = L_Send->geometry().right();
    const int left = std::max(Rectangle1->x(), right + 1 - need);
    L_Send->setGeometry(left, 288, right + 1 - left, 33);
  }

  // The count, or the result of the transfer, which is never cut: a result longer
  // than the line wraps onto a second one. The box has room for two lines around the
  // design's line and reaches to the panel's right edge; one line sits where the
  // design puts it, at the same left edge and the same middle.
  L_Bytes = new QLabel("0", this);
  L_Bytes->setObjectName("L_Bytes");
  setPixelFont(L_Bytes, 24);
  L_Bytes->setWordWrap(true);
  L_Bytes->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  {
    const int middle = 288 + 33 / 2;
    const int high = std::max(33, 2 * QFontMetrics(L_Bytes->font()).lineSpacing() + 1);
    const int right = Rectangle1->geometry().right();
    L_Bytes->setGeometry(240, middle - high / 2, right + 1 - 240, high);
  }
  // The labels and the bar change with every block; at a fixed size a new value
  // only repaints them and asks nothing of the dialog's geometry.
  for (QWidget* w : {static_cast<QWidget*>(L_Send), static_cast<QWidget*>(L_Bytes),
                     static_cast<QWidget*>(PB_Sent)})
    w->setFixedSize(w->size());

  B_Start = new QPushButton("Start", this);
  B_Start->setObjectName("B_Start");
  B_Start->setGeometry(80, 374, 169, 65);
  setPixelFont(B_Start, 32);
  B_Start->setEnabled(false);
  B_Start->setAutoDefault(false);

  B_Close = new QPushButton("Close", this);
  B_Close->setObjectName("B_Close");
  B_Close->setGeometry(320, 374, 169, 65);
  setPixelFont(B_Close, 32);
  B_Close->setAutoDefault(false);

  E_Firmware->setAccessibleName(QStringLiteral("Firmware file"));
  PB_Sent->setAccessibleName(QStringLiteral("Sent"));

  Timer = new QTimer(this);
  Timer->setObjectName("Timer");
  Timer2 = new QTimer(this);
  Timer2->setObjectName("Timer2");

  connect(RB_Firmware, &QRadioButton::clicked, this, [this] { RB_FirmwareClick(); });
  connect(B_Start, &QPushButton::clicked, this, [this] { B_StartClick(); });
  connect(B_Close, &QPushButton::clicked, this, [this] { B_CloseClick(); });
  connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
  connect(Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });
}

void TF_Update::FormCreate() {
  // E_Firmware is a display that reacts to clicks: no caret, the arrow cursor and
  // no context menu.
  E_Firmware->setFocusPolicy(Qt::NoFocus);
  E_Firmware->setCursor(Qt::ArrowCursor);
  E_Firmware->setContextMenuPolicy(Qt::NoContextMenu);
  E_Firmware->installEventFilter(this);
}

void TF_Update::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
  // A control in focus as it opens, not the dialog alone (a screen reader read the
  // dialog again for each event of its activation); Tab and clicks still move no focus.
  RB_Firmware->setFocus(Qt::ActiveWindowFocusReason);
}

void TF_Update::FormShow() {
  E_Firmware->setText(QString::fromLatin1(uptext::kNoFile));
  RB_Firmware->setChecked(false);
  L_Bytes->setText("0");
  PB_Sent->setValue(0);
}

bool TF_Update::eventFilter(QObject* watched, QEvent* event) {
  if (watched == E_Firmware) {
    switch (event->type()) {
      case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
            E_Firmware->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
          RB_FirmwareClick();
        }
        return true;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
        return true;  // no selection, no caret
      default:
        break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TF_Update::RB_FirmwareClick() {
  // Entries of any kind, matched without regard to case and taken in name order, so
  // that the same entry is chosen each time.
  const QStringList found = QDir::current().entryList(
      {QStringLiteral("*.BIN")},
      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  if (!found.isEmpty()) {
    E_Firmware->setText(found.first());
    FirmwareFile = found.first();
  }
  RB_Firmware->setChecked(true);
}

}  // namespace tomq
