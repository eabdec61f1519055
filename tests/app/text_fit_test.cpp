// Every text an operator must read fits its control: each label, button, box and
// group title of every window, in each state that changes its texts (the main window
// in each instrument set, the setup dialog linked and not, the message dialog with each
// of its messages, the update dialog with every text its two result labels can show,
// the direction map and the memories list),
// in the C and German locales. The font's advance width is held against the control's
// contents rectangle; the list of what does not fit is printed on failure. The test
// command runs it at 1x and at QT_SCALE_FACTOR=2.
#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>

#include "app/map_glue.h"
#include "app/memory_window.h"
#include "app/message_dialog.h"
#include "app/setup_dialog.h"
#include "link/kdw.h"
#include "map/map_window.h"
#include "tests/app/app_fixture.h"
#include "tests/support/locale_rule.h"
#include "update/transfer_values.h"
#include "update/update_dialog.h"

namespace tomq::test {
namespace {

// The room a control gives its one line of text, and the text; none for controls
// without a text of their own.
struct Room {
  QString text;
  int width = 0;
  int height = 0;
  bool wraps = false;  // a label that breaks its text into lines
};

// The text as shown: a mnemonic's '&' is not drawn ("&&" draws one).
QString withoutMnemonic(QString t) {
  t.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  t.remove(QLatin1Char('&'));
  t.replace(QStringLiteral("\x01"), QStringLiteral("&"));
  return t;
}

std::optional<Room> roomOf(QWidget* w) {
  QStyle* style = w->style();
  if (auto* l = qobject_cast<QLabel*>(w)) {
    if (l->text().isEmpty() || !l->pixmap().isNull()) return std::nullopt;
    const QRect r =
        l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
    const QString text = l->buddy() ? withoutMnemonic(l->text()) : l->text();
    return Room{text, r.width(), r.height(), l->wordWrap()};
  }
  if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    if (b->text().isEmpty()) return std::nullopt;
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    QStyle::SubElement e = QStyle::SE_PushButtonContents;
    if (qobject_cast<QCheckBox*>(b)) e = QStyle::SE_CheckBoxContents;
    if (qobject_cast<QRadioButton*>(b)) e = QStyle::SE_RadioButtonContents;
    const QRect r = style->subElementRect(e, &opt, b);
    return Room{withoutMnemonic(b->text()), r.width(), r.height()};
  }
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    if (e->text().isEmpty() || e->echoMode() != QLineEdit::Normal) return std::nullopt;
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.lineWidth = e->hasFrame() ? style->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
    const QMargins m = e->textMargins();
    const QRect r = style->subElementRect(QStyle::SE_LineEditContents, &opt, e)
                        .adjusted(m.left() + 2, m.top(), -m.right() - 2, -m.bottom());
    return Room{e->text(), r.width(), r.height()};
  }
  if (auto* g = qobject_cast<QGroupBox*>(w)) {
    if (g->title().isEmpty()) return std::nullopt;
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    opt.textAlignment = g->alignment();
    const QRect frame =
        style->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxFrame, g);
    return Room{withoutMnemonic(g->title()), frame.width() - 16, g->height()};
  }
  return std::nullopt;
}

// What does not fit in `window` (only controls shown in it), one line each.
QStringList misfits(QWidget* window, const QString& state) {
  QStringList out;
  QList<QWidget*> all = window->findChildren<QWidget*>();
  all.prepend(window);
  for (QWidget* w : all) {
    if (w != window && !w->isVisibleTo(window)) continue;
    const auto room = roomOf(w);
    if (!room) continue;
    const QFontMetrics fm(w->font());
    if (room->wraps) {
      // Every line within the width, all lines within the height.
      const QRect r = fm.boundingRect(QRect(0, 0, room->width, 100000),
                                      Qt::TextWordWrap | Qt::AlignLeft, room->text);
      if (r.width() > room->width || r.height() > room->height)
        out << QString("%1 / %2: \"%3\" needs %4 x %5 px, has %6 x %7 (wrapped)")
                   .arg(state, w->objectName(), room->text)
                   .arg(r.width())
                   .arg(r.height())
                   .arg(room->width)
                   .arg(room->height);
      continue;
    }
    int need = fm.horizontalAdvance(room->text);
    // A box may leave the blank left bearing of its first character unseen.
    if (qobject_cast<QLineEdit*>(w)) need -= std::max(0, fm.leftBearing(room->text.front()));
    // Upright: the ink of the text, which a label's line height may exceed.
    const int high = fm.tightBoundingRect(room->text).height();
    if (need > room->width || high > room->height)
      out << QString("%1 / %2: \"%3\" needs %4 x %5 px, has %6 x %7")
                 .arg(state, w->objectName(), room->text)
                 .arg(need)
                 .arg(high)
                 .arg(room->width)
                 .arg(room->height);
  }
  return out;
}

class TextFitTest : public QObject {
  Q_OBJECT

  // Everything the operator reads, in the locale that is set.
  QStringList walk() {
    QStringList out;
    AppFixture f;
    f.start();
    TF_TNX& w = *f.w.F_TNX;
    TF_Setup& setup = *f.w.F_Setup;
    if (!QTest::qWaitFor([&] { return f.link().connected(); }, 5000)) out << "no link";

    const std::pair<sim::InstrumentSet, const char*> sets[] = {
        {sim::InstrumentSet::TnxVbk, "main window, TNX and VBK"},
        {sim::InstrumentSet::Qms, "main window, QMS"},
        {sim::InstrumentSet::TnxAlone, "main window, TNX alone"}};
    for (const auto& [set, name] : sets) {
      f.sim.setInstrumentSet(set);
      f.sim.sendSettingReport(11000, 99);
      QTest::qWait(400);
      out << misfits(&w, name);
    }
    setup.show();
    QTest::qWait(100);
    out << misfits(&setup, "setup dialog, linked");
    f.link().setLinkWanted(false);
    if (!QTest::qWaitFor([&] { return setup.B_Connect->text() == "Connect"; }, 3000))
      out << "the setup dialog did not show the link down";
    out << misfits(&setup, "setup dialog, not linked");
    setup.hide();

    TF_Message& message = *f.w.F_Message;
    for (const char* text : {"No KDW3.CFG file found!", "Connection Timeout!"}) {
      message.Message->setText(text);
      message.show();
      out << misfits(&message, QString("message dialog, ") + text);
      message.hide();
    }

    TF_Update& update = *f.w.F_Update;
    update.show();
    out << misfits(&update, "update dialog");
    const QStringList sends = {"Bytes:", uptext::kClearing, uptext::kBytesSent};
    QStringList results = {uptext::kNoFileFound,          uptext::kNoConnection,
                           uptext::kCannotLoad,           uptext::kAborted,
                           uptext::kTransferOk,           uptext::kTimeout,
                           uptext::kConnectionTimeout,    uptext::kUnknown,
                           countText(QLocale(), 9999999), "22"};
    for (int code = 1; code < 256; ++code)
      if (!kdw::ackText(code).empty())
        results << QString::fromUtf8(kdw::ackText(code).data(),
                                     static_cast<int>(kdw::ackText(code).size()));
    for (const QString& s : sends) {
      update.L_Send->setText(s);
      out << misfits(update.L_Send, "update dialog");
    }
    for (const QString& r : results) {
      update.L_Bytes->setText(r);
      out << misfits(update.L_Bytes, "update dialog");
    }
    update.hide();

    // The direction map and the memories list, as F3 and F4 open them.
    f.w.mapGlue->openMap();
    if (QWidget* map = f.w.mapGlue->mapWindow()) {
      QTest::qWait(100);
      out << misfits(map, "map");
      map->hide();
    }
    f.w.memoryGlue->openWindow();
    if (QWidget* memories = f.w.memoryGlue->window()) {
      QTest::qWait(100);
      out << misfits(memories, "memories");
      memories->hide();
    }
    return out;
  }

 private slots:
  void everyTextFitsItsControl_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::newRow("C") << QLocale::c();
    QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany);
  }
  void everyTextFitsItsControl() {
    QFETCH(QLocale, locale);
    LocaleScope scope(locale);
    QStringList found = walk();
    found.removeDuplicates();
    if (!found.isEmpty()) QFAIL(qPrintable("texts that do not fit:\n  " + found.join("\n  ")));
  }
};

}  // namespace
}  // namespace tomq::test

TOMQ_TEST_MAIN(tomq::test::TextFitTest)
#include "text_fit_test.moc"
