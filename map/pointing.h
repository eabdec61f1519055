// Turning the TNX toward places and bearings: the typed "point at" place, a bearing
// picked on the map, and the presets. Keeps the station settings and the last target.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "instruments/instrument_access.h"
#include "map/geo/geodesy.h"
#include "map/geo/locator.h"
#include "map/station_settings.h"

namespace tomq {

struct Aim {
  bool sent = false;
  int step = 0;                   // the step worked out (0 when none)
  QString message;                // what the operator is told
  std::optional<geo::Path> path;  // short path from the station, when a place was given
};

// A place as the operator types it in the program's locale: where it writes decimal
// commas, "51,47 -0,46" is read as 51.47, -0.46.
geo::PlaceResult readPlace(const QString& text);
bool usesDecimalComma();
// The typed place in the form the settings file keeps (decimal points).
QString placeText(const QString& typed);

class Pointing {
 public:
  // `control` must outlive this.
  Pointing(InstrumentAccess& control, QString settingsPath);

  // Reads the settings file; returns its problems (empty when none).
  QStringList load();
  // Writes it; returns what went wrong, empty on success.
  QString save();

  StationSettings& settings() { return settings_; }
  const QString& settingsPath() const { return path_; }
  std::optional<geo::GeoPoint> station() const { return stationPlace(settings_); }
  InstrumentAccess& control() const { return control_; }

  // The typed place: a locator or latitude, longitude.
  Aim pointAt(const QString& text);
  // A true bearing, from the map or a preset; `target` is the place it leads to, if any.
  Aim turnToBearing(double trueBearing, std::optional<geo::GeoPoint> target = std::nullopt);
  // Preset 0..7 (Ctrl+1 ... Ctrl+8).
  Aim preset(int index);
  // The knob's keys on the map: `notches` wheel notches from the commanded step, or
  // the north-south axis.
  Aim turnByNotches(int notches);
  Aim turnToNorthSouth();

  std::optional<geo::GeoPoint> lastTarget() const { return lastTarget_; }
  // The step to draw as commanded, 0 when none: the step last sent to the TNX (from
  // here, the knob or a station client), until the TNX reports it.
  int commandedStep();

 private:
  Aim send(int step, QString what);
  // Runs the command when the link is up and the set has a TNX; `step` is the step
  // worked out beforehand (0 when the command works it out).
  Aim turn(QString what, const std::function<bool()>& command, int step);

  InstrumentAccess& control_;
  QString path_;
  StationSettings settings_;
  bool fileUnreadable_ = false;
  std::optional<geo::GeoPoint> lastTarget_;
  int commanded_ = 0;
};

}  // namespace tomq
