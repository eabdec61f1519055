// The map window: the map, the "point at" field, the station's place and north
// offset, and the eight presets. Its size and place are kept in the settings file.
#pragma once

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QVector>
#include <QWidget>

#include "map/map_view.h"
#include "map/pointing.h"

namespace tomq {

class MapWindow : public QWidget {
  Q_OBJECT
 public:
  MapWindow(Pointing& pointing, QWidget* parent = nullptr);

  MapView* view = nullptr;
  QLineEdit* pointAt = nullptr;
  QLabel* message = nullptr;  // beside the field: the result, or what is wrong
  QLineEdit* station = nullptr;
  QDoubleSpinBox* northOffset = nullptr;
  QVector<QLineEdit*> presetNames;
  QVector<QLineEdit*> presetTargets;
  QCheckBox* nightShown = nullptr;

  // Shows a preset's or a turn's outcome beside the field.
  void show(const Aim& aim);
  // Shows a message beside the field (a problem of the settings file, for example).
  void tell(const QString& text, bool problem);
  // Opens the window, at its kept size and place the first time.
  void open();
  // What the TNX reported or was told changed: the view shows it now when the map is
  // open (the program calls it on every change of the instrument model).
  void follow();
  // Keeps the window's size and place in the settings file.
  void keepGeometry();

 signals:
  // A message has been shown beside the field: what a screen reader is told.
  void told(const QString& text);

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void buildSide(QWidget* side);
  // The first size and place: within the screen's available area, beside the main
  // window when the map fits there.
  void placeFirstTime();
  void stationEdited();
  void presetEdited(int index);
  void saveSettings();

  Pointing& pointing_;
  bool placed_ = false;
};

}  // namespace tomq
