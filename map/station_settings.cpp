/*
 * Reads and writes the map's part of an INI settings file. Loading goes value by value: a bad
 * number adds a line to problems and leaves its default, and a damaged file still yields whatever
 * Qt could read from it. Saving uses the same key names, so the two functions have to be changed
 * together. It clears those keys before writing them, which leaves other groups in the file alone.
 */
#include "map/station_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <cmath>

#include "instruments/settings_text.h"
#include "map/geo/locator.h"

namespace tomq {

namespace {

// A value as written ("51.2, 7.0" comes back from Qt as a list).
QString text(const QSettings& s, const QString& key) { return settings_text::text(s.value(key)); }

using settings_text::looksLikeIni;

}  // namespace

QString stationSettingsPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/TOMQ/TOMQ.conf");
}

std::optional<double> parseBearing(const QString& text) {
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(v) || std::fabs(v) > 360) return std::nullopt;
  return v;
}

// Empty text and text that is no place both give nullopt, so the loader tests for emptiness before
// it reports a problem.
std::optional<geo::GeoPoint> stationPlace(const StationSettings& s) {
  if (s.location.isEmpty()) return std::nullopt;
  return geo::parsePlace(s.location.toStdString()).place;
}

LoadResult loadStationSettings(const QString& path) {
  LoadResult r;
  if (!QFileInfo::exists(path)) return r;
  QSettings s(path, QSettings::IniFormat);
  QFile raw(path);
  const bool readable = raw.open(QIODevice::ReadOnly);
  // The raw bytes are tested as well as Qt's status. Loading goes on either way; unreadable only
  // records that a later save should keep a copy.
  if (s.status() != QSettings::NoError || !readable || !looksLikeIni(raw.readAll())) {
    r.unreadable = true;
    r.problems << QStringLiteral("%1 could not be read in full; what could be read is used")
                      .arg(QDir::toNativeSeparators(path));
  }
  const QString where = QFileInfo(path).fileName();
  // Unlike the numbers below, a bad location stays in the settings as text, so a later save writes
  // back what was typed.
  r.settings.location = text(s, QStringLiteral("Station/Locator"));
  if (!r.settings.location.isEmpty() && !stationPlace(r.settings)) {
    r.problems << QStringLiteral(
                      "Station location \"%1\" in %2 is neither a locator nor "
                      "latitude, longitude")
                      .arg(r.settings.location, where);
  }
  const QString offset = text(s, QStringLiteral("Station/NorthOffset"));
  if (!offset.isEmpty()) {
    const auto v = parseBearing(offset);
    // "270" passes parseBearing but is refused here, since the offset is limited to half a turn
    // either way.
    if (v && std::fabs(*v) <= 180) {
      r.settings.northOffset = *v;
    } else {
      r.problems << QStringLiteral(
                        "North offset \"%1\" in %2 is not a number of degrees within "
                        "-180 … 180; 0 is used")
                        .arg(offset, where);
    }
  }
  const QString park = text(s, QStringLiteral("Station/Park"));
  if (!park.isEmpty()) {
    const auto v = parseBearing(park);
    if (v && *v >= 0 && *v <= 360) {
      r.settings.park = *v;
    } else {
      r.problems << QStringLiteral(
                        "Park direction \"%1\" in %2 is not a number of degrees within "
                        "0 … 360; 0 is used")
                        .arg(park, where);
    }
  }
  const int n = s.beginReadArray(QStringLiteral("Presets"));
  // Index 0 here is entry 1 in the file. The cap keeps a huge size from driving the loop.
  for (int i = 0; i < std::min(n, 1000); ++i) {
    s.setArrayIndex(i);
    r.settings.presets.push_back({text(s, QStringLiteral("Name")),
                                  text(s, QStringLiteral("Bearing")),
                                  text(s, QStringLiteral("Locator"))});
  }
  s.endArray();
  r.settings.mapGeometry = s.value(QStringLiteral("MapWindow/Geometry")).toByteArray();
  const QString night = text(s, QStringLiteral("MapWindow/Night"));
  if (night == QLatin1String("false")) {
    r.settings.showNight = false;
  } else if (!night.isEmpty() && night != QLatin1String("true")) {
    r.problems << QStringLiteral("Night \"%1\" in %2 is neither true nor false; true is used")
                      .arg(night, where);
  }
  return r;
}

QString saveStationSettings(const QString& path, const StationSettings& st, bool keepOldCopy) {
  const QFileInfo info(path);
  if (!QDir().mkpath(info.absolutePath())) {
    return QStringLiteral("Cannot create the folder %1")
        .arg(QDir::toNativeSeparators(info.absolutePath()));
  }
  // The copy is made before anything is written, and a failed copy ends the save with the file
  // unchanged. QFile::copy does not overwrite, so an older .bad is removed first.
  if (keepOldCopy && info.exists()) {
    const QString copy = path + QStringLiteral(".bad");
    QFile::remove(copy);
    if (!QFile::copy(path, copy)) {
      return QStringLiteral("Cannot keep a copy of the unreadable %1; it is left as it is")
          .arg(QDir::toNativeSeparators(path));
    }
  }
  QSettings s(path, QSettings::IniFormat);
  // Only the map's own keys are replaced; anything else in the file stays.
  for (const char* key : {"Station/Locator", "Station/NorthOffset", "Station/Park", "Presets",
                          "MapWindow/Geometry", "MapWindow/Night"}) {
    // Removing "Presets" drops the whole array, so a shorter list leaves no old entries behind.
    s.remove(QString::fromLatin1(key));
  }
  s.setValue(QStringLiteral("Station/Locator"), st.location);
  s.setValue(QStringLiteral("Station/NorthOffset"), st.northOffset);
  s.setValue(QStringLiteral("Station/Park"), st.park);
  // Empty presets are cut only at the end; those in between hold the positions of the ones after
  // them. For A, empty, C, empty the count is 3.
  int last = static_cast<int>(st.presets.size());
  while (last > 0 && st.presets[last - 1].empty()) --last;
  s.beginWriteArray(QStringLiteral("Presets"), last);
  for (int i = 0; i < last; ++i) {
    s.setArrayIndex(i);
    const Preset& p = st.presets[i];
    s.setValue(QStringLiteral("Name"), p.name);
    if (!p.bearing.isEmpty()) s.setValue(QStringLiteral("Bearing"), p.bearing);
    if (!p.locator.isEmpty()) s.setValue(QStringLiteral("Locator"), p.locator);
  }
  s.endArray();
  if (!st.mapGeometry.isEmpty()) s.setValue(QStringLiteral("MapWindow/Geometry"), st.mapGeometry);
  s.setValue(QStringLiteral("MapWindow/Night"), st.showNight);
  // Writes now, so that status can tell of a failure; left to the destructor, it would go
  // unnoticed.
  s.sync();
  if (s.status() != QSettings::NoError) {
    return QStringLiteral("Cannot write %1; the settings stay in effect until the program ends")
        .arg(QDir::toNativeSeparators(path));
  }
  return {};
}

}  // namespace tomq
