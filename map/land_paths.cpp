#include "map/land_paths.h"

namespace tomq {

namespace {

// Adds points to a path, leaving out those closer than `minStep` to the last one added;
// the last point held back is added before the run ends, so every run ends where the
// data does.
class Thinned {
 public:
  Thinned(QPainterPath& path, double minStep) : path_(path), min2_(minStep * minStep) {}
  void start(QPointF p) {
    path_.moveTo(p);
    last_ = p;
    held_ = false;
  }
  void to(QPointF p) {
    const QPointF d = p - last_;
    if (QPointF::dotProduct(d, d) < min2_) {
      held_ = true;
      heldAt_ = p;
      return;
    }
    path_.lineTo(p);
    last_ = p;
    held_ = false;
  }
  void finish() {
    if (held_) path_.lineTo(heldAt_);
    held_ = false;
  }

 private:
  QPainterPath& path_;
  double min2_;
  QPointF last_, heldAt_;
  bool held_ = false;
};

}  // namespace

LandPaths landPaths(const geo::ProjectedLand& land, QPointF centre, double pxPerKm,
                    const QRectF& disc, double minStepPx) {
  LandPaths out;
  out.fill.setFillRule(Qt::OddEvenFill);
  Thinned fill(out.fill, minStepPx), coast(out.coast, minStepPx);
  auto at = [&](std::size_t i) {
    return QPointF(centre.x() + land.x[i] * pxPerKm, centre.y() - land.y[i] * pxPerKm);
  };
  for (std::size_t r = 0; r + 1 < land.starts.size(); ++r) {
    const std::size_t b = land.starts[r], e = land.starts[r + 1];
    fill.start(at(b));
    for (std::size_t i = b + 1; i < e; ++i) fill.to(at(i));
    fill.finish();
    out.fill.closeSubpath();
    if (land.aroundAntipode[r]) out.fill.addEllipse(disc);
    bool open = false;
    for (std::size_t i = b; i < e; ++i) {
      if (!land.coastAfter[i]) {
        if (open) coast.finish();
        open = false;
        continue;
      }
      if (!open) coast.start(at(i));
      coast.to(at(i + 1 < e ? i + 1 : b));
      open = true;
    }
    if (open) coast.finish();
  }
  return out;
}

}  // namespace tomq
