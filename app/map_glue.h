// The direction map in the program: F3 and the knob's context menu open it, Ctrl+1 ...
// Ctrl+8 turn to the presets from the main window, and the map turns the TNX through
// the main window's instrument model as a station client does (only with the link up
// and never in the QMS set); its keys step the knob as the knob's own keys do. The map
// window and its land data are made when the map first opens.
#pragma once

#include <QObject>
#include <memory>

#include "instruments/model_access.h"
#include "map/pointing.h"

namespace tomq {

class TF_TNX;
class MapWindow;
class InstrumentModel;

class MapGlue : public QObject {
  Q_OBJECT
 public:
  explicit MapGlue(TF_TNX& window);
  ~MapGlue() override;

  // Opens the map window (made on first use).
  void openMap();
  MapWindow* mapWindow() const { return map_; }
  Pointing& pointing() { return pointing_; }
  // Turns to preset 0..7; the outcome is shown in the main window's tooltip area, and
  // in the map window too while it is open.
  void applyPreset(int index);

 private:
  TF_TNX& window_;
  ModelAccess access_;  // what the map may see and do of the TNX
  Pointing pointing_;
  QStringList loadProblems_;
  MapWindow* map_ = nullptr;
};

}  // namespace tomq
