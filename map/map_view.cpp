#include "map/map_view.h"

#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <cmath>

#include "map/geo/axis.h"
#include "map/geo/locator.h"
#include "map/land_paths.h"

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
constexpr double kMinRadiusKm = 500;
constexpr int kMargin = 16;  // room for the compass letters
constexpr int kPageNotches = 10;
// A press that moves less than this is a click, not a slip of the hand.
constexpr double kClickSlop = 4;

double niceRingStep(double radiusKm) {
  for (double s : {100.0, 250.0, 500.0, 1000.0, 2500.0, 5000.0}) {
    if (radiusKm / s <= 5) return s;
  }
  return 5000;
}

}  // namespace

const geo::WorldData& MapView::world() {
  static const geo::WorldData data = [] {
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
  setToolTip(
      QStringLiteral("Click: turn the TNX toward that point. Wheel: zoom.\n"
                     "Right/Up: one step clockwise; Left/Down: one step back\n"
                     "Page Up/Page Down: 10 steps; Home: north-south axis"));
  stationChanged();
}

void MapView::stationChanged() {
  const auto home = pointing_.station();
  land_.reset();
  map_.reset();
  if (home) {
    map_ = std::make_unique<geo::AzimuthalMap>(*home);
    land_ = std::make_unique<geo::ProjectedLand>(geo::project(world(), *map_));
  }
  landLayer_ = QPixmap();
  describe();
  update();
}

void MapView::followSteps() {
  const int reported = pointing_.control().reportedStep();
  const int commanded = pointing_.commandedStep();
  if (reported == shownReported_ && commanded == shownCommanded_) return;
  shownReported_ = reported;
  shownCommanded_ = commanded;
  describe();
  update();
}

QPointF MapView::centre() const { return QRectF(rect()).center(); }

double MapView::pixelsPerKm() const {
  return (std::min(width(), height()) / 2.0 - kMargin) / radiusKm_;
}

geo::MapPoint MapView::toMap(QPointF p) const {
  const QPointF d = p - centre();
  return {d.x() / pixelsPerKm(), -d.y() / pixelsPerKm()};
}

QPointF MapView::toWidget(const geo::MapPoint& m) const {
  return centre() + QPointF(m.x * pixelsPerKm(), -m.y * pixelsPerKm());
}

void MapView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintLayer(p);
  p.setRenderHint(QPainter::Antialiasing);
  const int reported = pointing_.control().reportedStep();
  const int commanded = pointing_.commandedStep();
  if (reported > 0) paintAxis(p, reported, false);
  if (commanded > 0) paintAxis(p, commanded, true);
  paintTarget(p);
  // The station.
  p.setPen(QPen(Qt::black, 1.5));
  p.setBrush(Qt::white);
  p.drawEllipse(centre(), 4, 4);
  paintReadout(p);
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
  // Sea, land, coast, distance rings and compass letters are drawn once per size, pixel
  // density, zoom and station, then copied: pointer moves and position reports repaint
  // only what lies over them.
  if (landLayer_.isNull() || landLayer_.deviceIndependentSize() != QSizeF(size()) ||
      landLayer_.devicePixelRatio() != dpr || landLayerRadiusKm_ != radiusKm_) {
    landLayerRadiusKm_ = radiusKm_;
    landLayer_ = QPixmap((QSizeF(size()) * dpr).toSize());
    landLayer_.setDevicePixelRatio(dpr);
    landLayer_.fill(palette().window().color());
    QPainter l(&landLayer_);
    l.setRenderHint(QPainter::Antialiasing);
    paintLand(l);
    paintRings(l);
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
  const double limit = std::min(geo::halfMeridianKm(), radiusKm_ * 1.5);
  p.setBrush(Qt::NoBrush);
  QFont f = font();
  f.setPointSizeF(f.pointSizeF() * 0.85);
  p.setFont(f);
  for (double km = step; km < limit; km += step) {
    p.setPen(QPen(kRing, 1, Qt::DotLine));
    p.drawEllipse(centre(), km * k, km * k);
    p.setPen(kRing.darker(140));
    // Labelled a little east of north, clear of the compass letter.
    p.drawText(centre() + QPointF(std::sin(0.3), -std::cos(0.3)) * (km * k) + QPointF(3, -3),
               QStringLiteral("%1 km").arg(km, 0, 'f', 0));
  }
  // Compass letters at the edge of the view.
  p.setFont(font());
  const double r = std::min(width(), height()) / 2.0 - kMargin / 2.0;
  p.setPen(Qt::black);
  const std::pair<const char*, QPointF> marks[] = {
      {"N", {0, -r}}, {"E", {r, 0}}, {"S", {0, r}}, {"W", {-r, 0}}};
  for (const auto& [letter, d] : marks) {
    const QRectF box(centre() + d - QPointF(8, 8), QSizeF(16, 16));
    p.drawText(box, Qt::AlignCenter, QString::fromLatin1(letter));
  }
}

void MapView::paintAxis(QPainter& p, int step, bool commanded) {
  const double axis = geo::axisOfStep(step, pointing_.settings().northOffset);
  const double a = axis * M_PI / 180;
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

void MapView::paintReadout(QPainter& p) {
  QString text;
  if (!map_) text = QStringLiteral("No station location: set it beside the map to see the world");
  if (pointer_) {
    const geo::MapPoint m = toMap(*pointer_);
    const geo::Path path = geo::AzimuthalMap::pathTo(m);
    if (path.km <= geo::halfMeridianKm()) {
      text = QStringLiteral("%1°  %2 km").arg(path.bearing, 0, 'f', 1).arg(std::lround(path.km));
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

void MapView::describe() {
  QString d;
  const auto home = pointing_.station();
  d = home ? QStringLiteral("Station %1.").arg(QString::fromStdString(geo::locatorOf(*home)))
           : QStringLiteral("No station location.");
  const int reported = pointing_.control().reportedStep();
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
  emit aimed(*aim);
  followSteps();
}

void MapView::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  update();
}

void MapView::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  update();
}

}  // namespace tomq
