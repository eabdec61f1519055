/*
 * Turns a typed place, a bearing, a preset or a knob key into one command to the TNX and an Aim
 * that says what came of it. The public methods work out a step and a description, and turn()
 * checks the link, runs the command and writes the message. The settings, the last target and the
 * step still awaited are kept here between calls; commandedStep() brings the last of these up to
 * date as it is asked.
 */
#include "map/pointing.h"

#include <QLocale>

#include "link/kdw.h"
#include "map/geo/axis.h"
#include "map/geo/locator.h"

namespace tomq {

namespace {
// MapWindow::stationEdited() recognises this hint by its first words, so a new wording has to be
// matched there.
const char* const kNoStation = "No station location set: set the station's locator first";

QString degrees(double d) { return QLocale().toString(d, 'f', 1) + QStringLiteral("°"); }

// Steps 0 and 232 are the same axis.
bool sameAxis(int a, int b) {
  return (a == 0 ? kdw::kStepsPerHalfTurn : a) == (b == 0 ? kdw::kStepsPerHalfTurn : b);
}
}  // namespace

Pointing::Pointing(InstrumentAccess& control, QString settingsPath)
    : control_(control), path_(std::move(settingsPath)) {}

QStringList Pointing::load() {
  LoadResult r = loadStationSettings(path_);
  settings_ = std::move(r.settings);
  fileUnreadable_ = r.unreadable;
  return r.problems;
}

// The flag from load() is cleared only after a successful write, so a failed save passes it on
// again the next time.
QString Pointing::save() {
  QString error = saveStationSettings(path_, settings_, fileUnreadable_);
  if (error.isEmpty()) fileUnreadable_ = false;  // the copy is kept, the file is whole now
  return error;
}

Aim Pointing::send(int step, QString what) {
  return turn(
      std::move(what), [&] { return control_.setDirection(step); }, step);
}

// The command runs only when the link is up and a TNX is present; otherwise the Aim comes back
// unsent with the reason.
Aim Pointing::turn(QString what, const std::function<bool()>& command, int step) {
  Aim a;
  a.step = step;
  if (!control_.connected()) {
    a.message = what + QStringLiteral(": not sent, the KDW is not connected");
  } else if (!control_.hasTnx()) {
    a.message = what + QStringLiteral(": not sent, the KDW reports no TNX");
  } else if (!command()) {
    a.message = what + QStringLiteral(": not sent");
  } else {
    a.sent = true;
    // Step 0 means the command chose the step itself, so it is read back once the command has run.
    if (a.step == 0) a.step = control_.sentDirection();
    commanded_ = a.step;
    a.message = what + QStringLiteral(": TNX turning to %1")
                           .arg(degrees(geo::axisOfStep(a.step, settings_.northOffset)));
  }
  return a;
}

Aim Pointing::turnToBearing(double trueBearing, std::optional<geo::GeoPoint> target) {
  // Kept before sending, so the target is remembered even when the TNX cannot be turned.
  if (target) lastTarget_ = target;
  const int step = geo::stepForBearing(trueBearing, settings_.northOffset);
  return send(step, QStringLiteral("Bearing ") + degrees(trueBearing));
}

geo::PlaceResult readPlace(const QString& text) {
  const bool comma = usesDecimalComma();
  const std::string typed = text.toStdString();
  geo::PlaceResult r = geo::parsePlace(comma ? geo::withDecimalPoints(typed) : typed);
  if (comma) {
    // The examples in the locale's own way of writing numbers.
    const std::string dotted = "51.47, -0.46";
    if (const auto at = r.error.find(dotted); at != std::string::npos)
      r.error.replace(at, dotted.size(), "51,47; -0,46");
  }
  return r;
}

bool usesDecimalComma() { return QLocale().decimalPoint() == QStringLiteral(","); }

QString placeText(const QString& typed) {
  return usesDecimalComma() ? QString::fromStdString(geo::withDecimalPoints(typed.toStdString()))
                            : typed;
}

Aim Pointing::pointAt(const QString& text) {
  const geo::PlaceResult r = readPlace(text);
  // The text is checked before the station, and either failure leaves the last target as it was.
  if (!r.place) return {false, 0, QString::fromStdString(r.error), std::nullopt};
  const auto home = station();
  if (!home) return {false, 0, QString::fromUtf8(kNoStation), std::nullopt};
  const geo::Path path = geo::shortPath(*home, *r.place);
  lastTarget_ = r.place;
  Aim a = send(geo::stepForBearing(path.bearing, settings_.northOffset),
               QStringLiteral("%1, %2 km")
                   .arg(degrees(path.bearing), QLocale().toString(std::lround(path.km))));
  a.path = path;
  return a;
}

Aim Pointing::preset(int index) {
  const QString key = QStringLiteral("Ctrl+%1").arg(index + 1);
  if (index < 0 || index >= settings_.presets.size() || settings_.presets[index].empty()) {
    return {false, 0, QStringLiteral("No preset on %1").arg(key), std::nullopt};
  }
  const Preset& p = settings_.presets[index];
  const QString name = p.name.isEmpty() ? key : p.name;
  if (!p.bearing.isEmpty()) {
    const auto b = parseBearing(p.bearing);
    if (!b)
      return {false, 0, QStringLiteral("%1: \"%2\" is not a bearing").arg(name, p.bearing),
              std::nullopt};
    // No target is passed, so the last target stays that of an earlier call.
    Aim a = turnToBearing(*b);
    a.message = name + QStringLiteral(" — ") + a.message;
    return a;
  }
  Aim a = pointAt(p.locator);
  a.message = name + QStringLiteral(" — ") + a.message;
  return a;
}

Aim Pointing::turnByNotches(int notches) {
  return turn(
      QStringLiteral("Key"), [&] { return control_.stepBy(notches); }, 0);
}

Aim Pointing::turnToNorthSouth() {
  // The north-south axis goes out as the full half turn, not as 0, which turn() would take as a
  // step still to be read back.
  return send(kdw::kStepsPerHalfTurn, QStringLiteral("North-south"));
}

// A sent step that differs from the reported one becomes the commanded step, and it is dropped
// once reported. With 50 reported and 120 sent it returns 120; when 120 is reported it returns 0.
int Pointing::commandedStep() {
  const int reported = control_.readDirection();
  const int knob = control_.sentDirection();
  if (!sameAxis(knob, reported)) commanded_ = knob;
  if (commanded_ != 0 && sameAxis(commanded_, reported)) commanded_ = 0;
  return commanded_;
}

}  // namespace tomq
