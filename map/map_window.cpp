/*
 * Builds the map window: the map, a fixed-width column of fields beside it, and shortcuts that
 * serve both. Requests to turn go to Pointing, and the Aim that comes back is shown through
 * tell(), which also emits told(). The station, north offset, presets, night switch and window
 * geometry are changed in place in the settings that Pointing holds, then written by
 * saveSettings(). The view has to exist before buildSide() runs, because that sets the view's
 * night shading and the tab order. The window is placed on its first open(), and its geometry is
 * stored as it hides.
 */
#include "map/map_window.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include "map/geo/locator.h"

namespace tomq {

namespace {
constexpr int kSideWidth = 300;  // the column beside the map, in logical pixels
const QSize kFirstSize{1100, 760};
constexpr int kBesideMinWidth = 760;  // narrowest first width beside the main window
}  // namespace

MapWindow::MapWindow(Pointing& pointing, QWidget* parent)
    : QWidget(parent, Qt::Window), pointing_(pointing) {
  setObjectName(QStringLiteral("F_Map"));
  setWindowTitle(QStringLiteral("TOMQ — Map"));
  setAccessibleName(QStringLiteral("Map"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  view = new MapView(pointing_, this);
  layout->addWidget(view, 1);
  auto* side = new QWidget(this);
  side->setFixedWidth(kSideWidth);
  layout->addWidget(side);
  buildSide(side);
  connect(view, &MapView::aimed, this, [this](const Aim& a) { show(a); });

  auto* focusField = new QShortcut(QKeySequence(QStringLiteral("Ctrl+L")), this);
  connect(focusField, &QShortcut::activated, this, [this] {
    pointAt->setFocus(Qt::ShortcutFocusReason);
    pointAt->selectAll();
    // An empty box gives a screen reader nothing to read as it takes the focus.
    if (pointAt->text().isEmpty())
      emit told(QStringLiteral("Point at, empty: a locator or latitude, longitude"));
  });
  // Esc and Ctrl+W close the map; the keyboard goes back to the main window.
  for (const QKeySequence& key :
       {QKeySequence(Qt::Key_Escape), QKeySequence(QStringLiteral("Ctrl+W"))}) {
    // The shortcut belongs to the window, so it works whichever field has the focus. Closing hides
    // the window, and hideEvent() then stores its geometry.
    auto* closeKey = new QShortcut(key, this);
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);
  }
  for (int i = 0; i < kPresetKeys; ++i) {
    auto* s = new QShortcut(QKeySequence(QStringLiteral("Ctrl+%1").arg(i + 1)), this);
    connect(s, &QShortcut::activated, this, [this, i] {
      show(pointing_.preset(i));
      // A preset may have set a new last target without changing any step, so the repaint is asked
      // for here rather than left to followSteps().
      view->update();
    });
  }
}

void MapWindow::buildSide(QWidget* side) {
  auto* v = new QVBoxLayout(side);
  auto* pointLabel = new QLabel(QStringLiteral("&Point at (Ctrl+L)"), side);
  pointAt = new QLineEdit(side);
  pointAt->setObjectName(QStringLiteral("E_PointAt"));
  pointAt->setAccessibleName(QStringLiteral("Point at"));
  pointAt->setPlaceholderText(usesDecimalComma() ? QStringLiteral("JO31le or 51,2; 7,0")
                                                 : QStringLiteral("JO31le or 51.2, 7.0"));
  pointAt->setToolTip(
      QStringLiteral("A locator (4, 6, 8 or 10 characters) or latitude, longitude;\n"
                     "Return turns the TNX toward it"));
  pointLabel->setBuddy(pointAt);
  connect(pointAt, &QLineEdit::returnPressed, this, [this] {
    show(pointing_.pointAt(pointAt->text()));
    view->update();
  });
  message = new QLabel(side);
  message->setObjectName(QStringLiteral("L_MapMessage"));
  message->setAccessibleName(QStringLiteral("Point at result"));
  message->setWordWrap(true);
  message->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
  // Room for three lines is kept even while the label is empty, so a message of up to three lines
  // does not push the form below it down.
  message->setMinimumHeight(message->fontMetrics().height() * 3);
  message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  v->addWidget(pointLabel);
  v->addWidget(pointAt);
  v->addWidget(message);

  auto* form = new QFormLayout;
  station = new QLineEdit(pointing_.settings().location, side);
  station->setObjectName(QStringLiteral("E_Station"));
  station->setAccessibleName(QStringLiteral("Station location"));
  station->setToolTip(QStringLiteral("The station's locator or latitude, longitude"));
  connect(station, &QLineEdit::editingFinished, this, [this] { stationEdited(); });
  northOffset = new QDoubleSpinBox(side);
  northOffset->setObjectName(QStringLiteral("E_NorthOffset"));
  northOffset->setAccessibleName(QStringLiteral("North offset"));
  northOffset->setRange(-180, 180);
  northOffset->setDecimals(1);
  northOffset->setSuffix(QStringLiteral("°"));
  // Without keyboard tracking the value changes when typing is finished, not at each digit, so a
  // half-typed offset neither redraws the map nor writes the file.
  northOffset->setKeyboardTracking(false);
  northOffset->setValue(pointing_.settings().northOffset);
  northOffset->setToolTip(
      QStringLiteral("True bearing of the TNX's step 232 (its north-south axis)"));
  // Connected after setValue() above, so filling in the stored offset does not save the settings
  // again.
  connect(northOffset, &QDoubleSpinBox::valueChanged, this, [this](double v) {
    pointing_.settings().northOffset = v;
    view->stationChanged();
    saveSettings();
  });
  form->addRow(QStringLiteral("&Station"), station);
  form->addRow(QStringLiteral("&North offset"), northOffset);
  v->addLayout(form);

  auto* presetsLabel =
      new QLabel(QStringLiteral("Presets: name, and a bearing or a locator"), side);
  presetsLabel->setWordWrap(true);
  v->addWidget(presetsLabel);
  auto* grid = new QGridLayout;
  auto& presets = pointing_.settings().presets;
  for (int i = 0; i < kPresetKeys; ++i) {
    // The settings may hold fewer presets than there are keys. The missing ones show as empty
    // rows, and presetEdited() adds them to the list when they are edited.
    const Preset p = i < presets.size() ? presets[i] : Preset{};
    auto* key = new QLabel(QStringLiteral("Ctrl+%1").arg(i + 1), side);
    auto* name = new QLineEdit(p.name, side);
    name->setAccessibleName(QStringLiteral("Preset %1 name").arg(i + 1));
    // A bearing goes before a locator here, the same precedence as in Pointing::preset(), so the
    // row shows what the key will use.
    auto* target = new QLineEdit(p.bearing.isEmpty() ? p.locator : p.bearing, side);
    target->setAccessibleName(QStringLiteral("Preset %1 bearing or locator").arg(i + 1));
    target->setPlaceholderText(QStringLiteral("45 or JO31"));
    connect(name, &QLineEdit::editingFinished, this, [this, i] { presetEdited(i); });
    connect(target, &QLineEdit::editingFinished, this, [this, i] { presetEdited(i); });
    grid->addWidget(key, i, 0);
    grid->addWidget(name, i, 1);
    grid->addWidget(target, i, 2);
    // Rows are appended in key order: presetEdited(i) relies on position i in both lists being the
    // fields of preset i.
    presetNames.push_back(name);
    presetTargets.push_back(target);
  }
  v->addLayout(grid);
  nightShown = new QCheckBox(QStringLiteral("&Day and night (grey line)"), side);
  nightShown->setObjectName(QStringLiteral("CB_Night"));
  nightShown->setAccessibleName(QStringLiteral("Day and night"));
  nightShown->setChecked(pointing_.settings().showNight);
  nightShown->setToolTip(
      QStringLiteral("Shade the night side of the earth and the grey line, the twilight\n"
                     "band along the terminator; redrawn every minute"));
  // The box is not connected yet, so setting its check mark did not reach the view; the stored
  // choice is passed on by hand.
  view->setShowNight(pointing_.settings().showNight);
  connect(nightShown, &QCheckBox::toggled, this, [this](bool on) {
    pointing_.settings().showNight = on;
    view->setShowNight(on);
    saveSettings();
  });
  v->addWidget(nightShown);
  v->addStretch(1);
  setTabOrder(view, pointAt);
}

// Puts the text in the label, in red for a problem, and in the field's accessible description,
// then emits told(). An empty text clears the label.
void MapWindow::tell(const QString& text, bool problem) {
  message->setText(text);
  message->setStyleSheet(problem ? QStringLiteral("color: #b00020;") : QString());
  pointAt->setAccessibleDescription(text);
  emit told(text);
}

void MapWindow::show(const Aim& aim) { tell(aim.message, !aim.sent); }

// Runs when Return is pressed or the field loses the focus, so unchanged text returns early
// without projecting the land or writing the file. Empty text is accepted and clears the station;
// text that is no place is reported and changes nothing in the settings.
void MapWindow::stationEdited() {
  const QString text = station->text().trimmed();
  if (text == pointing_.settings().location) return;
  if (text.isEmpty()) {
    pointing_.settings().location.clear();
  } else if (const geo::PlaceResult r = readPlace(text); !r.place) {
    tell(QStringLiteral("Station: ") + QString::fromStdString(r.error), true);
    return;  // the place in use stays
  } else {
    // Stored with decimal points, so the file does not depend on the locale it was typed in.
    pointing_.settings().location = placeText(text);
    // The hint that asked for a station is done with.
    if (message->text().startsWith(QStringLiteral("No station location"))) tell({}, false);
  }
  view->stationChanged();
  saveSettings();
}

// Stores one row of the preset grid. The target is tried as a bearing first and as a place second,
// and whichever is stored clears the other, so at most one of the two is set. A target that is
// neither is reported, and the preset keeps its earlier one.
void MapWindow::presetEdited(int index) {
  auto& presets = pointing_.settings().presets;
  while (presets.size() <= index) presets.push_back({});
  // Taken after the loop above, since growing the list can move its elements. With two presets
  // stored and index 5 edited, the loop adds four empty ones.
  Preset& p = presets[index];
  const QString target = presetTargets[index]->text().trimmed();
  p.name = presetNames[index]->text().trimmed();
  if (target.isEmpty()) {
    p.bearing.clear();
    p.locator.clear();
  } else if (parseBearing(placeText(target))) {
    p.bearing = placeText(target);
    p.locator.clear();
  } else if (readPlace(target).place) {
    p.locator = placeText(target);
    p.bearing.clear();
  } else {
    tell(QStringLiteral("Preset %1: \"%2\" is neither a bearing nor a locator")
             .arg(index + 1)
             .arg(target),
         true);
    return;
  }
  saveSettings();
}

// A failed write replaces the message on show; the change stays in memory and goes out with the
// next save.
void MapWindow::saveSettings() {
  const QString error = pointing_.save();
  if (!error.isEmpty()) tell(error, true);
}

void MapWindow::open() {
  if (!placed_) {
    placed_ = true;
    // A stored geometry that Qt cannot restore is treated like none at all.
    if (pointing_.settings().mapGeometry.isEmpty() ||
        !restoreGeometry(pointing_.settings().mapGeometry)) {
      placeFirstTime();
    }
  }
  // Qualified because show(const Aim&) hides the base class's show().
  QWidget::show();
  raise();
  activateWindow();
}

void MapWindow::placeFirstTime() {
  QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  QScreen* screen = owner ? owner->screen() : this->screen();
  if (!screen) {
    resize(kFirstSize);
    return;
  }
  const QRect avail = screen->availableGeometry();
  // The window manager's frame, as it frames the main window (none without one).
  QSize frame(0, 0);
  if (owner && owner->isVisible()) frame = owner->frameGeometry().size() - owner->size();
  const QSize size(std::min(kFirstSize.width(), avail.width() - frame.width()),
                   std::min(kFirstSize.height(), avail.height() - frame.height()));
  resize(size.expandedTo(minimumSizeHint()).boundedTo(avail.size() - frame));
  // Measured after the resize. The width may still shrink below, but the height does not, so
  // outer.height() holds for the vertical limit.
  const QSize outer = this->size() + frame;
  // Beside the main window where the map fits there, else at the screen's right edge,
  // where it covers the least of a main window that the desktop put at the left.
  int x = avail.right() + 1 - outer.width();
  int y = avail.top();
  if (owner && owner->isVisible()) {
    const QRect main = owner->frameGeometry();
    // Beside it, narrower than the first size if need be, while the map keeps a
    // useful width.
    const int besideMin = std::max(kBesideMinWidth, minimumSizeHint().width()) + frame.width();
    // QRect::right() is the last pixel inside, so these differences are the exact free widths.
    // With no frame, an area 1920 wide from 0 and a main window covering 0 to 999, rightRoom is
    // 1919 - 999 = 920: above the minimum of 760, so the map narrows from 1100 to 920 and starts
    // at 1000.
    const int rightRoom = avail.right() - main.right(), leftRoom = main.left() - avail.left();
    if (rightRoom >= besideMin) {
      resize(std::min(this->size().width(), rightRoom - frame.width()), this->size().height());
      x = main.right() + 1;
    } else if (leftRoom >= besideMin) {
      resize(std::min(this->size().width(), leftRoom - frame.width()), this->size().height());
      x = main.left() - (this->size().width() + frame.width());
    }
    // Lines the top up with the main window's, moved up as far as needed to keep the bottom
    // visible: in an area 1040 high from 0, a height of 760 allows at most 280. The inner max
    // keeps the upper limit from falling below the lower one, which std::clamp does not allow.
    y = std::clamp(main.top(), avail.top(),
                   std::max(avail.top(), avail.bottom() + 1 - outer.height()));
  }
  // A window wider than the area keeps its left edge on the screen and runs over at the right.
  move(std::max(avail.left(), x), y);
}

// Catches up with the steps that changed while the window was hidden, which follow() passes over.
void MapWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  view->followSteps();
}

void MapWindow::follow() {
  if (isVisible()) view->followSteps();
}

void MapWindow::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  keepGeometry();
}

void MapWindow::keepGeometry() {
  pointing_.settings().mapGeometry = saveGeometry();
  saveSettings();
}

}  // namespace tomq
