/*
 * Shows the world as an azimuthal-equidistant map around the station and turns clicks and keys
 * into commands to pointing_. stationChanged() projects the land and the graticule once, in km
 * from the station; toWidget() and toMap() convert between those km and pixels at the current
 * zoom. paintEvent() lays down a cached picture made in two stages, the earth in baseLayer_ and
 * the night over a copy in landLayer_, then draws axes, target and readouts straight onto the
 * widget. Code that alters what a layer shows must change a value paintLayer() compares or null
 * the pixmap.
 */
#include "map/map_view.h"

#include <QDateTime>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <cmath>

#include "map/geo/axis.h"
#include "map/geo/locator.h"
#include "map/geo/sun.h"
#include "map/land_paths.h"
#include "map/night_shade.h"

// The land travels in a static library: its resource is registered by hand.
static void initMapResource() { Q_INIT_RESOURCE(map_data); }

namespace tomq {

namespace {

const QColor kSea{0xD8, 0xE8, 0xF4};
const QColor kLand{0xEA, 0xE3, 0xC8};
const QColor kCoast{0x6A, 0x7A, 0x6A};
const QColor kRing{0x7A, 0x8C, 0xA0};
const QColor kLobe{0xFF, 0xE0, 0x00, 0xA0};          // the knob's yellow lobe
const QColor kOppositeLobe{0xFF, 0xF4, 0xB0, 0xA0};  // its lemon-chiffon lobe
const QColor kAxis{0x8A, 0x5A, 0x00};
const QColor kNull{0xC0, 0x20, 0x20};
const QColor kCommanded{0x1E, 0x5A, 0xC8};
const QColor kTarget{0xC0, 0x10, 0x80};
const QColor kFocusRing{0x1E, 0x5A, 0xC8};
const QColor kGraticule{0x90, 0xA0, 0xB0, 0x90};
const QColor kPanel{255, 255, 255, 225};  // behind the readouts and the legend
// The shading's grid: one cell for this many device pixels, at most this many a side.
constexpr int kShadeCellPx = 4;
constexpr int kShadeMaxCells = 256;
constexpr double kMinRadiusKm = 500;
constexpr int kMargin = 16;  // room for the compass letters
// The constructor's tooltip spells this number out, so the two change together.
constexpr int kPageNotches = 10;
// A press that moves less than this is a click, not a slip of the hand.
constexpr double kClickSlop = 4;

// Picks the smallest step that puts at most five rings within the radius. At 2000 km, 250 would
// make eight and 500 makes four, so 500 is taken.
double niceRingStep(double radiusKm) {
  for (double s : {100.0, 250.0, 500.0, 1000.0, 2500.0, 5000.0}) {
    if (radiusKm / s <= 5) return s;
  }
  return 5000;
}

}  // namespace

// Loads the land on the first call and shares it from then on. If the file does not open, empty
// data is parsed instead, so callers get a world object either way.
const geo::WorldData& MapView::world() {
  static const geo::WorldData data = [] {
    // Must come before the file is opened, or the resource is not found. The helper stands outside
    // the namespace because Q_INIT_RESOURCE does not work inside one.
    initMapResource();
    QFile f(QStringLiteral(":/map/world.bin"));
    if (!f.open(QIODevice::ReadOnly)) return geo::WorldData::parse({});
    const QByteArray bytes = f.readAll();
    return geo::WorldData::parse(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  }();
  return data;
}

MapView::MapView(Pointing& pointing, QWidget* parent)
    : QWidget(parent), pointing_(pointing), radiusKm_(geo::halfMeridianKm()) {
  setObjectName(QStringLiteral("MapView"));
  setAccessibleName(QStringLiteral("Direction map"));
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(240, 240);
  clock_ = [] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; };
  minute_ = new QTimer(this);
  // One shot at a time, because the delay to the next full minute is worked out afresh after each
  // timeout.
  minute_->setSingleShot(true);
  connect(minute_, &QTimer::timeout, this, [this] {
    update();
    scheduleMinute();
  });
  setToolTip(
      QStringLiteral("Click: turn the TNX toward that point. Wheel: zoom.\n"
                     "Right/Up: one step clockwise; Left/Down: one step back\n"
                     "Page Up/Page Down: 10 steps; Home: north-south axis"));
  stationChanged();
}

// Rebuilds what depends on the station's place. Without a station map_ and land_ stay null and the
// graticule empty, and the painting methods test for that.
void MapView::stationChanged() {
  const auto home = pointing_.station();
  land_.reset();
  map_.reset();
  if (home) {
    map_ = std::make_unique<geo::AzimuthalMap>(*home);
    land_ = std::make_unique<geo::ProjectedLand>(geo::project(world(), *map_));
  }
  // The graticule: parallels every 30° and meridians every 30°, sampled every 2°, each
  // cut where two samples lie far apart on the map (it crossed the rim opposite the
  // station).
  graticule_.clear();
  if (map_) {
    // Samples one line at 181 parameters from 0 to 360 and stores its unbroken runs in km, so
    // zooming needs no new projection. A gap over 2500 km ends the run and the far sample opens
    // the next one; a run of a single point is dropped, as it makes no line.
    const auto line = [this](auto point) {
      std::vector<geo::MapPoint> part;
      for (int i = 0; i <= 180; ++i) {
        const geo::MapPoint m = map_->forwardDrawn(point(i * 2.0));
        if (!part.empty() && std::hypot(m.x - part.back().x, m.y - part.back().y) > 2500) {
          if (part.size() > 1) graticule_.push_back(std::move(part));
          part.clear();
        }
        part.push_back(m);
      }
      if (part.size() > 1) graticule_.push_back(std::move(part));
    };
    for (int lat = -60; lat <= 60; lat += 30)
      line([lat](double t) { return geo::GeoPoint{double(lat), -180 + t}; });
    // A meridian is only 180° long, so the latitude reaches 90 at sample 90 and the later samples
    // repeat the pole: sample 120 gives 150, held to 90.
    for (int lon = -180; lon < 180; lon += 30)
      line([lon](double t) { return geo::GeoPoint{std::min(90.0, -90 + t), double(lon)}; });
  }
  // paintLayer() compares size, pixel ratio, zoom and minute but not the station, so keeping these
  // would leave the old land on screen.
  baseLayer_ = QPixmap();
  landLayer_ = QPixmap();
  describe();
  update();
}

// Compares the steps with those last shown and returns when neither has changed, so frequent calls
// cost no repaint.
void MapView::followSteps() {
  const int reported = pointing_.control().readDirection();
  const int commanded = pointing_.commandedStep();
  if (reported == shownReported_ && commanded == shownCommanded_) return;
  shownReported_ = reported;
  shownCommanded_ = commanded;
  describe();
  update();
}

QPointF MapView::centre() const { return QRectF(rect()).center(); }

// The radius reaches from the centre to the margin along the shorter side: a 640 by 480 view at
// 20000 km gives (240 - 16) / 20000 = 0.0112. The minimum size of 240 keeps the result above zero,
// and toMap() divides by it.
double MapView::pixelsPerKm() const {
  return (std::min(width(), height()) / 2.0 - kMargin) / radiusKm_;
}

// Undoes toWidget(). Map y grows to the north and widget y downwards, hence the sign change: at
// 0.01 pixels per km, 10 right and 20 above the centre is x 1000, y 2000.
geo::MapPoint MapView::toMap(QPointF p) const {
  const QPointF d = p - centre();
  return {d.x() / pixelsPerKm(), -d.y() / pixelsPerKm()};
}

QPointF MapView::toWidget(const geo::MapPoint& m) const {
  return centre() + QPointF(m.x * pixelsPerKm(), -m.y * pixelsPerKm());
}

// Later items cover earlier ones, so the station's dot comes after the lines that meet under it,
// and the text panels after both. The steps are read anew here, not taken from followSteps(), and
// a step of zero or less draws no axis.
void MapView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintLayer(p);
  p.setRenderHint(QPainter::Antialiasing);
  const int reported = pointing_.control().readDirection();
  const int commanded = pointing_.commandedStep();
  if (reported > 0) paintAxis(p, reported, false);
  if (commanded > 0) paintAxis(p, commanded, true);
  paintTarget(p);
  // The station.
  p.setPen(QPen(Qt::black, 1.5));
  p.setBrush(Qt::white);
  p.drawEllipse(centre(), 4, 4);
  paintReadout(p);
  paintBearings(p);
  paintLegend(p);
  if (hasFocus()) {
    // A solid frame of four strips: a dashed outline of the whole view, stroked, would
    // cost more than all the rest of a repaint.
    const QRect r = rect().adjusted(1, 1, -1, -1);
    constexpr int w = 2;
    p.fillRect(QRect(r.left(), r.top(), r.width(), w), kFocusRing);
    p.fillRect(QRect(r.left(), r.bottom() - w + 1, r.width(), w), kFocusRing);
    p.fillRect(QRect(r.left(), r.top(), w, r.height()), kFocusRing);
    p.fillRect(QRect(r.right() - w + 1, r.top(), w, r.height()), kFocusRing);
  }
}

void MapView::paintLayer(QPainter& p) {
  const qreal dpr = p.device()->devicePixelRatioF();
  // Sea, land, coast, graticule, distance rings and compass letters are drawn once per
  // size, pixel density, zoom and station; the night shading goes over a copy of them
  // once a minute. What is painted is a copy of that: pointer moves and position
  // reports repaint only what lies over it.
  const long long minute = showNight_ ? static_cast<long long>(std::floor(clock_() / 60)) : -1;
  bool redraw = false;
  if (baseLayer_.isNull() || baseLayer_.deviceIndependentSize() != QSizeF(size()) ||
      baseLayer_.devicePixelRatio() != dpr || landLayerRadiusKm_ != radiusKm_) {
    landLayerRadiusKm_ = radiusKm_;
    // The pixmap is sized in device pixels and then told its ratio, so the painting below works in
    // the widget's own coordinates. Its content starts out undefined, so it is filled first; that
    // colour stays visible outside the earth's disc.
    baseLayer_ = QPixmap((QSizeF(size()) * dpr).toSize());
    baseLayer_.setDevicePixelRatio(dpr);
    baseLayer_.fill(palette().window().color());
    QPainter l(&baseLayer_);
    l.setRenderHint(QPainter::Antialiasing);
    paintLand(l);
    paintGraticule(l);
    paintRings(l);
    redraw = true;
  }
  // A redrawn base forces this stage even within the same minute, since landLayer_ still holds the
  // old one. With the night off minute is -1, so a passing minute changes nothing here; with it
  // on, 125 s is minute 2.
  if (redraw || landLayer_.isNull() || layerMinute_ != minute) {
    layerMinute_ = minute;
    // Shading baseLayer_ itself would pile each minute's night on the last.
    landLayer_ = baseLayer_.copy();
    landLayer_.setDevicePixelRatio(dpr);
    QPainter l(&landLayer_);
    paintNight(l);
  }
  p.drawPixmap(0, 0, landLayer_);
}

void MapView::paintLand(QPainter& l) {
  const double earthPx = geo::halfMeridianKm() * pixelsPerKm();
  const QRectF disc(centre() - QPointF(earthPx, earthPx), QSizeF(2 * earthPx, 2 * earthPx));
  l.setPen(QPen(kRing, 1.5));
  l.setBrush(kSea);
  l.drawEllipse(disc);
  if (!land_) return;
  // Half a device pixel: finer detail than that is not seen.
  const LandPaths paths =
      landPaths(*land_, centre(), pixelsPerKm(), disc, 0.5 / l.device()->devicePixelRatioF());
  // No clip to the disc: every projected point lies within it, and so every ring does.
  l.save();
  l.setPen(Qt::NoPen);
  l.setBrush(kLand);
  // The land is filled without antialiasing: Qt's antialiased fill of a path this
  // large costs some twenty times as much, and the antialiased coast drawn over the
  // fill's edges smooths them anyway (and shows no seam where two rings meet at a cut).
  l.setRenderHint(QPainter::Antialiasing, false);
  l.drawPath(paths.fill);
  l.setRenderHint(QPainter::Antialiasing, true);
  l.setPen(QPen(kCoast, 0.8));
  l.setBrush(Qt::NoBrush);
  l.drawPath(paths.coast);
  l.restore();
}

void MapView::paintRings(QPainter& p) {
  const double step = niceRingStep(radiusKm_);
  const double k = pixelsPerKm();
  // Rings go past the radius because the corners of a square view lie about 1.41 times as far out
  // as its edges. At a radius of 2000 the limit is 3000, so rings run from 500 to 2500.
  const double limit = std::min(geo::halfMeridianKm(), radiusKm_ * 1.5);
  p.setBrush(Qt::NoBrush);
  QFont f = font();
  f.setPointSizeF(f.pointSizeF() * 0.85);
  p.setFont(f);
  for (double km = step; km < limit; km += step) {
    p.setPen(QPen(kRing, 1, Qt::DotLine));
    p.drawEllipse(centre(), km * k, km * k);
    // Labelled a little east of north, clear of the compass letter, on a pale ground
    // so that no coast runs through the figures.
    const QString label = QStringLiteral("%1 km").arg(QLocale().toString(km, 'f', 0));
    const QPointF at =
        centre() + QPointF(std::sin(0.3), -std::cos(0.3)) * (km * k) + QPointF(3, -3);
    const QRectF box =
        QRectF(p.fontMetrics().boundingRect(label)).translated(at).adjusted(-2, -1, 2, 1);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 190));
    p.drawRoundedRect(box, 2, 2);
    // Without this the next ring would be filled with the label's pale ground.
    p.setBrush(Qt::NoBrush);
    p.setPen(kRing.darker(160));
    p.drawText(at, label);
  }
  // Compass letters at the edge of the view.
  p.setFont(font());
  // The letters sit in the middle of the margin, which their 16-pixel boxes fill exactly: in a
  // 400-pixel view they centre at 192 and span 184 to 200.
  const double r = std::min(width(), height()) / 2.0 - kMargin / 2.0;
  p.setPen(Qt::black);
  const std::pair<const char*, QPointF> marks[] = {
      {"N", {0, -r}}, {"E", {r, 0}}, {"S", {0, r}}, {"W", {-r, 0}}};
  for (const auto& [letter, d] : marks) {
    const QRectF box(centre() + d - QPointF(8, 8), QSizeF(16, 16));
    p.drawText(box, Qt::AlignCenter, QString::fromLatin1(letter));
  }
}

// Drops only landLayer_, as baseLayer_ holds nothing that depends on time. The new clock may read
// the same minute as the old, which paintLayer() would take for no change.
void MapView::setClock(std::function<double()> clock) {
  clock_ = std::move(clock);
  landLayer_ = QPixmap();
  update();
}

void MapView::setShowNight(bool show) {
  if (show == showNight_) return;
  showNight_ = show;
  landLayer_ = QPixmap();
  // While the view is hidden the timer stays off; showEvent() starts it.
  if (showNight_ && isVisible()) {
    scheduleMinute();
  } else {
    minute_->stop();
  }
  update();
}

// At a clock of 125 s the next minute begins at 180, so the timer gets 55050 ms. The extra 50 ms
// let the clock pass the boundary: a timeout slightly early would still find the old minute, and
// paintLayer() would keep the old shading.
void MapView::scheduleMinute() {
  if (!showNight_) return;
  const double now = clock_();
  const double next = (std::floor(now / 60) + 1) * 60;
  minute_->start(static_cast<int>(std::clamp((next - now) * 1000 + 50, 50.0, 60050.0)));
}

// Nothing has to catch up after a hidden spell: paintLayer() compares the minute itself and
// redraws a stale shading.
void MapView::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  scheduleMinute();
}

void MapView::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  minute_->stop();
}

void MapView::paintNight(QPainter& l) {
  if (!showNight_ || !map_) return;
  // The grid covers the view; its cells are a few device pixels each, and the smooth
  // scaling blends them into soft edges.
  const qreal dpr = l.device()->devicePixelRatioF();
  // 800 pixels at ratio 1 make 200 cells; at ratio 2 they would make 400 and are held to 256.
  const QSize cells(std::clamp(int(width() * dpr / kShadeCellPx), 1, kShadeMaxCells),
                    std::clamp(int(height() * dpr / kShadeCellPx), 1, kShadeMaxCells));
  const geo::MapPoint topLeft = toMap(QPointF(0, 0));
  const geo::MapPoint bottomRight = toMap(QPointF(width(), height()));
  // In km, with the southern edge as the rectangle's y because map y grows northwards; width and
  // height both come out positive.
  const QRectF area(topLeft.x, bottomRight.y, bottomRight.x - topLeft.x, topLeft.y - bottomRight.y);
  const QImage shade = nightShade(map_->centre(), geo::sunAt(clock_()), area, cells);
  l.save();
  l.setRenderHint(QPainter::SmoothPixmapTransform);
  l.drawImage(QRectF(rect()), shade);
  l.restore();
}

void MapView::paintGraticule(QPainter& l) {
  if (graticule_.empty()) return;
  l.save();
  l.setPen(QPen(kGraticule, 0.8));
  l.setBrush(Qt::NoBrush);
  QPolygonF line;
  for (const auto& part : graticule_) {
    line.clear();
    for (const geo::MapPoint& m : part) line << toWidget(m);
    l.drawPolyline(line);
  }
  l.restore();
}

namespace {

QString bearingText(double degrees) { return QLocale().toString(degrees, 'f', 1) + u'°'; }

// A box of lines at a corner of the view, on a pale ground.
void drawPanel(QPainter& p, const QStringList& lines, QPointF at, bool right, QRectF within) {
  const QFontMetricsF fm(p.font());
  double w = 0;
  for (const QString& line : lines) w = std::max(w, fm.horizontalAdvance(line));
  const double lh = fm.height();
  QRectF box(0, 0, w + 12, lh * lines.size() + 8);
  // With right set, at.x() is the gap from the right-hand edge instead of a position.
  box.moveTopLeft(right ? QPointF(within.right() - box.width() - at.x(), at.y()) : at);
  p.setPen(Qt::NoPen);
  p.setBrush(kPanel);
  p.drawRoundedRect(box, 4, 4);
  p.setPen(Qt::black);
  for (int i = 0; i < lines.size(); ++i)
    p.drawText(QPointF(box.left() + 6, box.top() + 4 + fm.ascent() + i * lh), lines[i]);
}

}  // namespace

void MapView::paintBearings(QPainter& p) {
  QStringList lines;
  const int reported = pointing_.control().readDirection();
  const double offset = pointing_.settings().northOffset;
  if (reported > 0) {
    const double axis = geo::axisOfStep(reported, offset);
    lines << QStringLiteral("TNX %1 / %2").arg(bearingText(axis), bearingText(axis + 180));
  } else {
    lines << QStringLiteral("TNX: no direction reported");
  }
  const int commanded = pointing_.commandedStep();
  if (commanded > 0)
    lines << QStringLiteral("Turning to %1").arg(bearingText(geo::axisOfStep(commanded, offset)));
  if (const auto target = pointing_.lastTarget(); target && map_) {
    const geo::Path path = geo::shortPath(map_->centre(), *target);
    lines << QStringLiteral("Target %1, %2 km")
                 .arg(bearingText(path.bearing), QLocale().toString(std::lround(path.km)));
  }
  drawPanel(p, lines, QPointF(8, 8), false, QRectF(rect()));
}

void MapView::paintLegend(QPainter& p) {
  struct Entry {
    QPen pen;
    QColor fill;  // a swatch instead of a line, when valid
    QString text;
  };
  // These pens repeat the ones in paintAxis() and paintTarget(); a change of colour or dash there
  // must be made here too.
  std::vector<Entry> entries = {
      {QPen(kAxis, 2), {}, QStringLiteral("TNX axis")},
      {QPen(kNull, 2, Qt::DashDotLine), {}, QStringLiteral("Nulls")},
      {QPen(kCommanded, 2, Qt::DashLine), {}, QStringLiteral("Commanded")},
      {QPen(kTarget, 2), {}, QStringLiteral("Path to target")},
  };
  if (showNight_ && map_) {
    entries.push_back({Qt::NoPen, kGreyLineShade, QStringLiteral("Grey line")});
    entries.push_back({Qt::NoPen, kNightShade, QStringLiteral("Night")});
  }
  const QFontMetricsF fm(p.font());
  const double lh = fm.height(), sample = 2.2 * lh;
  double w = 0;
  for (const Entry& e : entries) w = std::max(w, fm.horizontalAdvance(e.text));
  QRectF box(0, 0, sample + w + 18, lh * entries.size() + 8);
  box.moveBottomRight(QPointF(width() - 8, height() - 8));
  p.setPen(Qt::NoPen);
  p.setBrush(kPanel);
  p.drawRoundedRect(box, 4, 4);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const double y = box.top() + 4 + i * lh;
    const QRectF swatch(box.left() + 6, y + lh * 0.2, sample, lh * 0.6);
    if (entries[i].fill.isValid()) {
      p.setPen(Qt::NoPen);
      // The values of kLand, so that a translucent shade looks as it does over land.
      p.setBrush(QColor(0xEA, 0xE3, 0xC8));
      p.drawRect(swatch);
      p.setBrush(entries[i].fill);
      p.drawRect(swatch);
    } else {
      p.setPen(entries[i].pen);
      p.drawLine(QPointF(swatch.left(), swatch.center().y()),
                 QPointF(swatch.right(), swatch.center().y()));
    }
    p.setPen(Qt::black);
    p.drawText(QPointF(swatch.right() + 6, y + fm.ascent()), entries[i].text);
  }
}

void MapView::paintAxis(QPainter& p, int step, bool commanded) {
  const double axis = geo::axisOfStep(step, pointing_.settings().northOffset);
  const double a = axis * M_PI / 180;
  // Screen y runs downwards, so bearing 0 gives (0, -1), straight up, and 90 gives (1, 0). The
  // next line turns this a quarter clockwise for the nulls.
  const QPointF dir(std::sin(a), -std::cos(a));  // toward the axis bearing, on screen
  const QPointF across(-dir.y(), dir.x());
  const double reach = std::min(width(), height()) / 2.0 - kMargin;
  const QPointF c = centre();
  if (commanded) {
    p.setPen(QPen(kCommanded, 2, Qt::DashLine));
    p.drawLine(c - dir * reach, c + dir * reach);
    return;
  }
  // Both lobes along the axis, as the knob draws them, and the two nulls across it.
  const double lobeLength = reach * 0.55, lobeWidth = reach * 0.2;
  // The painter moves to the middle of a lobe, half its length from the station, so the ellipse
  // starts at the station and ends at lobeLength. rotate() turns clockwise on screen, as bearings
  // do, and lays the upright ellipse along the axis. A reach of 224 gives lobes about 123 long and
  // 45 wide.
  for (int side : {1, -1}) {
    p.save();
    p.translate(c + dir * (side * lobeLength / 2));
    p.rotate(axis);
    p.setPen(QPen(kAxis, 1));
    p.setBrush(side > 0 ? kLobe : kOppositeLobe);
    p.drawEllipse(QPointF(0, 0), lobeWidth / 2, lobeLength / 2);
    p.restore();
  }
  p.setPen(QPen(kAxis, 2));
  p.drawLine(c - dir * reach, c + dir * reach);
  p.setPen(QPen(kNull, 2, Qt::DashDotLine));
  p.drawLine(c - across * reach, c + across * reach);
}

void MapView::paintTarget(QPainter& p) {
  const auto target = pointing_.lastTarget();
  if (!target || !map_) return;
  // From the map's centre every geodesic is a straight line.
  const geo::MapPoint m = map_->forward(*target);
  const QPointF t = toWidget(m);
  p.setPen(QPen(kTarget, 2));
  p.drawLine(centre(), t);
  p.setBrush(kTarget);
  p.drawEllipse(t, 4, 4);
}

// The hint about the missing station gives way to bearing and distance while the pointer is over
// the earth. These come from map coordinates alone and need no station; the locator does.
void MapView::paintReadout(QPainter& p) {
  QString text;
  if (!map_) text = QStringLiteral("No station location: set it beside the map to see the world");
  if (pointer_) {
    const geo::MapPoint m = toMap(*pointer_);
    const geo::Path path = geo::AzimuthalMap::pathTo(m);
    if (path.km <= geo::halfMeridianKm()) {
      text = QStringLiteral("%1  %2 km")
                 .arg(bearingText(path.bearing), QLocale().toString(std::lround(path.km)));
      if (map_)
        text += QStringLiteral("  ") + QString::fromStdString(geo::locatorOf(map_->reverse(m)));
    }
  }
  if (text.isEmpty()) return;
  const QRectF box = QRectF(p.fontMetrics().boundingRect(text)).adjusted(-6, -4, 6, 4);
  const QRectF at(QPointF(8, height() - box.height() - 8), box.size());
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 220));
  p.drawRoundedRect(at, 4, 4);
  p.setPen(Qt::black);
  p.drawText(at, Qt::AlignCenter, text);
}

// Puts the station and the axis into words for assistive tools, which cannot read the painting.
void MapView::describe() {
  QString d;
  const auto home = pointing_.station();
  d = home ? QStringLiteral("Station %1.").arg(QString::fromStdString(geo::locatorOf(*home)))
           : QStringLiteral("No station location.");
  const int reported = pointing_.control().readDirection();
  if (reported > 0) {
    const double axis = geo::axisOfStep(reported, pointing_.settings().northOffset);
    d += QStringLiteral(" TNX axis %1° and %2° true.")
             .arg(axis, 0, 'f', 1)
             .arg(axis + 180, 0, 'f', 1);
  } else {
    d += QStringLiteral(" No TNX direction reported.");
  }
  setAccessibleDescription(d);
}

void MapView::mousePressEvent(QMouseEvent* e) {
  setFocus(Qt::MouseFocusReason);
  if (e->button() == Qt::LeftButton) pressedAt_ = e->position();
}

void MapView::mouseReleaseEvent(QMouseEvent* e) {
  // Cleared before the returns below, so a release of another button also ends the press.
  const auto pressed = pressedAt_;
  pressedAt_.reset();
  if (e->button() != Qt::LeftButton || !pressed) return;
  const QPointF d = e->position() - *pressed;
  if (std::hypot(d.x(), d.y()) > kClickSlop) return;
  const geo::MapPoint m = toMap(e->position());
  const geo::Path path = geo::AzimuthalMap::pathTo(m);
  if (path.km == 0 || path.km > geo::halfMeridianKm())
    return;  // the station itself, or off the earth
  std::optional<geo::GeoPoint> target;
  // Without a station there is no place to pass on, but the bearing alone still turns the TNX.
  if (map_) target = map_->reverse(m);
  emit aimed(pointing_.turnToBearing(path.bearing, target));
  update();
}

void MapView::mouseMoveEvent(QMouseEvent* e) {
  pointer_ = e->position();
  update();
}

void MapView::leaveEvent(QEvent*) {
  pointer_.reset();
  update();
}

void MapView::wheelEvent(QWheelEvent* e) {
  const int dy = e->angleDelta().y();
  if (dy == 0) return;
  // A common wheel notch is 120 units: one up takes 20000 km to 16000, one down divides by 0.8 and
  // takes it back. Finer wheels send less and zoom less, 60 giving a factor of about 0.89.
  const double factor = std::pow(0.8, dy / 120.0);
  radiusKm_ = std::clamp(radiusKm_ * factor, kMinRadiusKm, geo::halfMeridianKm());
  update();
  e->accept();
}

void MapView::keyPressEvent(QKeyEvent* e) {
  if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
    QWidget::keyPressEvent(e);
    return;
  }
  std::optional<Aim> aim;
  switch (e->key()) {
    case Qt::Key_Right:
    case Qt::Key_Up:
      aim = pointing_.turnByNotches(1);
      break;
    case Qt::Key_Left:
    case Qt::Key_Down:
      aim = pointing_.turnByNotches(-1);
      break;
    case Qt::Key_PageUp:
      aim = pointing_.turnByNotches(kPageNotches);
      break;
    case Qt::Key_PageDown:
      aim = pointing_.turnByNotches(-kPageNotches);
      break;
    case Qt::Key_Home:
      aim = pointing_.turnToNorthSouth();
      break;
    default:
      QWidget::keyPressEvent(e);
      return;
  }
  // The cases that get here have set aim, and default has returned; a new key must do one or the
  // other, or this reads an empty optional. followSteps() then repaints and renews the description
  // if a step changed.
  emit aimed(*aim);
  followSteps();
}

// The frame in paintEvent() depends on the focus, so gaining and losing it each ask for a repaint.
void MapView::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  update();
}

void MapView::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  update();
}

}  // namespace tomq
