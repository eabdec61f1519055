#include "map/night_shade.h"

#include <algorithm>
#include <cmath>

namespace tomq {

namespace {
constexpr double kRad = 3.14159265358979323846 / 180;
}

QImage nightShade(const geo::GeoPoint& station, const geo::SunPosition& sun, const QRectF& area,
                  QSize cells) {
  QImage image(cells, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  if (cells.isEmpty()) return image;
  // On the sphere whose half meridian is the ellipsoid's, as the land is drawn: a map
  // point at distance rho and direction (x, y)/rho from the station is the unit vector
  // cos(c) S + sin(c) (y N + x E)/rho, c = rho / R, with S the station, N and E its
  // north and east. Its sun's elevation is the sine against the sun's unit vector U.
  const double halfMeridian = geo::halfMeridianKm();
  const double radius = halfMeridian / M_PI;
  const double p0 = station.lat * kRad, l0 = station.lon * kRad;
  const double d = sun.declination * kRad, ls = sun.subsolar.lon * kRad;
  const double u[3] = {std::cos(d) * std::cos(ls), std::cos(d) * std::sin(ls), std::sin(d)};
  const double s[3] = {std::cos(p0) * std::cos(l0), std::cos(p0) * std::sin(l0), std::sin(p0)};
  const double n[3] = {-std::sin(p0) * std::cos(l0), -std::sin(p0) * std::sin(l0), std::cos(p0)};
  const double e[3] = {-std::sin(l0), std::cos(l0), 0};
  const auto dot = [](const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  };
  const double su = dot(s, u), nu = dot(n, u), eu = dot(e, u);
  // The shade follows the elevation smoothly across each edge (a degree either way),
  // so that the scaled grid draws soft edges rather than steps.
  constexpr double kEdge = 1.0;
  const double bandTop = std::sin((geo::kGreyLineHigh + kEdge) * kRad);
  const double bandFull = std::sin((geo::kGreyLineHigh - kEdge) * kRad);
  const double nightStart = std::sin((geo::kGreyLineLow + kEdge) * kRad);
  const double nightFull = std::sin((geo::kGreyLineLow - kEdge) * kRad);
  const auto ramp = [](double v, double from, double to) {
    const double t = std::clamp((v - from) / (to - from), 0.0, 1.0);
    return t * t * (3 - 2 * t);
  };
  const auto mix = [](const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
  };
  // A table of the shade along the elevation's sine from the top of the band down to
  // full night, so that each cell is one look-up.
  constexpr int kSteps = 256;
  QRgb table[kSteps];
  const QColor clear(kGreyLineShade.red(), kGreyLineShade.green(), kGreyLineShade.blue(), 0);
  for (int i = 0; i < kSteps; ++i) {
    const double v = bandTop + (nightFull - bandTop) * i / (kSteps - 1);
    const QColor c = mix(mix(clear, kGreyLineShade, ramp(v, bandTop, bandFull)), kNightShade,
                         ramp(v, nightStart, nightFull));
    table[i] = qPremultiply(c.rgba());
  }
  const double toIndex = (kSteps - 1) / (nightFull - bandTop);
  const double dx = area.width() / cells.width(), dy = area.height() / cells.height();
  for (int row = 0; row < cells.height(); ++row) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
    const double y = area.bottom() - (row + 0.5) * dy;  // rows run from the top: north
    for (int col = 0; col < cells.width(); ++col) {
      const double x = area.left() + (col + 0.5) * dx;
      const double rho = std::sqrt(x * x + y * y);
      if (rho > halfMeridian) continue;
      const double c = rho / radius;
      double elevation = su;  // the sine of it
      if (rho > 0) elevation = std::cos(c) * su + std::sin(c) * (y * nu + x * eu) / rho;
      if (elevation >= bandTop) continue;
      const int i = std::min(kSteps - 1, static_cast<int>((elevation - bandTop) * toIndex));
      line[col] = table[i];
    }
  }
  return image;
}

}  // namespace tomq
