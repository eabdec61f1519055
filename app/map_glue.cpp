#include "app/map_glue.h"

#include <QAction>
#include <QMenu>
#include <QShortcut>
#include <QToolTip>

#include "app/main_window.h"
#include "instruments/instrument_model.h"
#include "map/map_window.h"
#include "panels/accessible_role.h"

namespace tomq {

namespace {
const char* const kMapKey = "F3";
}

MapGlue::MapGlue(TF_TNX& window)
    : QObject(&window),
      window_(window),
      access_(window.instruments()),
      pointing_(access_, stationSettingsPath()) {
  // The map shows what the TNX reported and was told as the model changes: no
  // polling of its own.
  const auto follow = [this] {
    if (map_) map_->follow();
  };
  access_.setChangeListener(follow);
  // The settings file is small and read at once, so the presets work from the main
  // window; the map's land is read only when the map first opens.
  loadProblems_ = pointing_.load();

  auto* open = new QShortcut(QKeySequence(QString::fromLatin1(kMapKey)), &window_);
  open->setContext(Qt::WindowShortcut);
  connect(open, &QShortcut::activated, this, &MapGlue::openMap);
  for (int i = 0; i < kPresetKeys; ++i) {
    auto* s = new QShortcut(QKeySequence(QStringLiteral("Ctrl+%1").arg(i + 1)), &window_);
    s->setContext(Qt::WindowShortcut);
    connect(s, &QShortcut::activated, this, [this, i] { applyPreset(i); });
  }
  // The knob's context menu.
  QWidget* knob = window_.P_TNX->S_Geber;
  knob->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(knob, &QWidget::customContextMenuRequested, this, [this, knob](const QPoint& at) {
    QMenu menu(knob);
    QAction* map = menu.addAction(QStringLiteral("Map…"));
    map->setShortcut(QKeySequence(QString::fromLatin1(kMapKey)));
    if (menu.exec(knob->mapToGlobal(at)) == map) openMap();
  });
}

MapGlue::~MapGlue() {
  // The program is ending with the map open: its size and place are kept now.
  if (map_ && map_->isVisible()) map_->keepGeometry();
}

void MapGlue::openMap() {
  if (!map_) {
    // A frame to a screen reader (before the window's interface is first made), whose
    // messages it hears.
    setAccessibleRole(MapWindow::staticMetaObject, QAccessible::Window);
    map_ = new MapWindow(pointing_, &window_);
    window_.announcer->addWindow(map_);
    connect(map_, &MapWindow::told, &window_, &TF_TNX::announce);
    if (!loadProblems_.isEmpty()) map_->tell(loadProblems_.join(QStringLiteral("\n")), true);
  }
  map_->open();
}

void MapGlue::applyPreset(int index) {
  const Aim aim = pointing_.preset(index);
  // The key was pressed in the main window: the outcome is told there, where the
  // operator is, and beside the map's field as well while the map is open.
  if (map_ && map_->isVisible()) {
    map_->show(aim);
    map_->view->update();
  } else {
    window_.announce(aim.message);  // the map's message is spoken as it is shown
  }
  QToolTip::showText(window_.mapToGlobal(QPoint(20, 20)), aim.message, &window_);
}

}  // namespace tomq
