// The map itself: the world in the azimuthal-equidistant projection centred on the
// station (north up), the TNX's axis as reported and as commanded, distance rings, the
// path to the last target and the bearing and distance under the pointer. A click
// turns the TNX toward the point; the knob's keys turn it while the map has the focus.
#pragma once

#include <QPixmap>
#include <QPointF>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "map/geo/world_data.h"
#include "map/pointing.h"

namespace tomq {

class MapView : public QWidget {
  Q_OBJECT
 public:
  MapView(Pointing& pointing, QWidget* parent = nullptr);

  // The land, read from the program's resource on first use.
  static const geo::WorldData& world();
  // Map coordinates (km) of a widget point, and back.
  geo::MapPoint toMap(QPointF p) const;
  QPointF toWidget(const geo::MapPoint& m) const;
  // The station moved: the land is projected afresh.
  void stationChanged();
  // The reported or commanded step may have changed: repaints when it did.
  void followSteps();
  // Pixel density of the cached sea-and-land layer (that of the screen once painted).
  qreal layerPixelRatio() const { return landLayer_.isNull() ? 0 : landLayer_.devicePixelRatio(); }
  // Memory held by the projected land.
  std::size_t landBytes() const { return land_ ? land_->bytes() : 0; }
  // The clock the day/night shading follows (seconds since 1970 UTC; the system's
  // clock unless a test sets another), and whether it is shown.
  void setClock(std::function<double()> clock);
  void setShowNight(bool show);
  bool showsNight() const { return showNight_; }

 signals:
  void aimed(const Aim& aim);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  double pixelsPerKm() const;
  QPointF centre() const;
  void paintLayer(QPainter& p);
  void paintLand(QPainter& p);
  void paintRings(QPainter& p);
  void paintNight(QPainter& l);
  void paintGraticule(QPainter& l);
  void paintBearings(QPainter& p);
  void paintLegend(QPainter& p);
  void scheduleMinute();
  void paintAxis(QPainter& p, int step, bool commanded);
  void paintTarget(QPainter& p);
  void paintReadout(QPainter& p);
  void describe();

  Pointing& pointing_;
  std::unique_ptr<geo::AzimuthalMap> map_;
  std::unique_ptr<geo::ProjectedLand> land_;
  QPixmap baseLayer_;  // sea, land, graticule and rings at the size, density and zoom last painted
  QPixmap landLayer_;  // that with the night shading of the minute last painted
  double landLayerRadiusKm_ = 0;
  double radiusKm_;  // distance shown from the centre to the nearer edge
  std::optional<QPointF> pointer_;
  std::optional<QPointF> pressedAt_;
  int shownReported_ = -1, shownCommanded_ = -1;
  std::function<double()> clock_;
  bool showNight_ = true;
  long long layerMinute_ = -1;  // the minute whose sun the cached layer shows
  QTimer* minute_ = nullptr;    // repaints the shading as each minute begins
  // Parallels and meridians every 30°, in map km, cut where they cross the rim.
  std::vector<std::vector<geo::MapPoint>> graticule_;
};

}  // namespace tomq
