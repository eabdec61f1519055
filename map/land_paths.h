// The projected land as painter paths at one scale: the area to fill and the coast to
// stroke. Points that fall within a fraction of a pixel of the last one drawn are
// left out, so a whole-earth view does not hand the rasterizer tens of thousands of
// edges shorter than a pixel; zoomed in, every point is drawn.
#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include "map/geo/world_data.h"

namespace tomq {

struct LandPaths {
  QPainterPath fill;   // odd-even: rings around the antipode take the earth's disc too
  QPainterPath coast;  // only the edges that are coast (no cuts, no antipodal jumps)
};

// `centre` is the station on the widget, `pxPerKm` the scale, `disc` the whole earth on
// the widget, and `minStepPx` the shortest edge kept (in the units of `centre`).
LandPaths landPaths(const geo::ProjectedLand& land, QPointF centre, double pxPerKm,
                    const QRectF& disc, double minStepPx);

}  // namespace tomq
