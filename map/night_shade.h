// The night side of the earth over the station's map: an image laid over the land,
// clear where the sun is up, tinted in the grey-line band (the twilight along the
// terminator) and darker where it is night. Computed on a coarse grid on the sphere
// of the drawn land and scaled smoothly, which also softens its edges.
#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSize>

#include "map/geo/geodesy.h"
#include "map/geo/sun.h"

namespace tomq {

inline const QColor kGreyLineShade{0x60, 0x58, 0x70, 0x48};
inline const QColor kNightShade{0x10, 0x18, 0x40, 0x70};

// `area` is the part of the map the image covers, in map km: x east from left() to
// right(), y north from top() to bottom(), so that bottom() is its northern edge and
// the image's first row. `cells` is its grid. Cells beyond the whole-earth disc are
// clear.
QImage nightShade(const geo::GeoPoint& station, const geo::SunPosition& sun, const QRectF& area,
                  QSize cells);

}  // namespace tomq
