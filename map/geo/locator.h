// Places as an operator types them: a Maidenhead locator of 4, 6, 8 or 10 characters
// (any case) or a latitude/longitude pair in decimal degrees.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "map/geo/geodesy.h"

namespace tomq::geo {

// The centre of the locator's square; nullopt when the text is not a locator.
std::optional<GeoPoint> locatorCentre(std::string_view text);

// The locator of a place, with 2 to 10 characters (an even count), e.g. "JO31le".
std::string locatorOf(const GeoPoint& p, int characters = 6);

// A typed place: a locator, or latitude and longitude separated by a comma, a
// semicolon or blanks ("51.47, -0.46", "51.47 -0.46"), each number optionally followed
// by its hemisphere letter ("51.47N 0.46W"). Leading and trailing blanks are ignored.
struct PlaceResult {
  std::optional<GeoPoint> place;
  std::string error;  // set when place is not: what is wrong with the text
};
PlaceResult parsePlace(std::string_view text);

// Where a locale writes decimal commas ("51,47 -0,46"): the text with each comma that
// stands between two digits made a decimal point, so that parsePlace() reads it; other
// commas stay separators ("51,47; -0,46", "51, 7").
std::string withDecimalPoints(std::string_view text);

}  // namespace tomq::geo
