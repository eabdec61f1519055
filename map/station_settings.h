// The map's settings in the program's own settings file (INI), apart from KDW3.CFG:
// the station's place and north offset, the direction presets and the map window's
// size and place.
//
//   [Station]  Locator=JO31le (or "51.2 7.0"), NorthOffset=0, Park=0
//   [Presets]  size=N, 1\Name, 1\Bearing or 1\Locator, ...
//   [MapWindow] Geometry, Night=true (the day/night shading)
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

#include "map/geo/geodesy.h"

namespace tomq {

inline constexpr int kPresetKeys = 8;  // Ctrl+1 ... Ctrl+8

// A named direction as the operator wrote it: a bearing, or a place (locator or
// latitude/longitude). Kept as text, so that nothing typed is lost.
struct Preset {
  QString name;
  QString bearing;
  QString locator;
  bool empty() const { return name.isEmpty() && bearing.isEmpty() && locator.isEmpty(); }
};

struct StationSettings {
  QString location;        // locator or latitude, longitude; empty when not set
  double northOffset = 0;  // true bearing of the instrument's step-232 axis
  double park = 0;         // where the rotator server's park command turns, degrees 0 … 360
  QVector<Preset> presets;
  QByteArray mapGeometry;
  bool showNight = true;  // the day/night terminator and the grey line on the map
};

// $XDG_CONFIG_HOME/TOMQ/TOMQ.conf, by default ~/.config/TOMQ/TOMQ.conf.
QString stationSettingsPath();

struct LoadResult {
  StationSettings settings;
  QStringList problems;     // what was wrong with the file, for the operator
  bool unreadable = false;  // the file could not be parsed as a whole
};
// A missing file gives the defaults without a problem; bad values give their
// defaults with a problem each (presets keep their text).
LoadResult loadStationSettings(const QString& path);

// Writes all of it; an empty result on success, else what went wrong. A file that
// could not be parsed when it was read is first kept beside as TOMQ.conf.bad.
QString saveStationSettings(const QString& path, const StationSettings& s, bool keepOldCopy);

// The station's place, when its text is a place.
std::optional<geo::GeoPoint> stationPlace(const StationSettings& s);

// A bearing as typed: a finite number of degrees within -360 ... 360.
std::optional<double> parseBearing(const QString& text);

}  // namespace tomq
