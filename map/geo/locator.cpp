/*
 * Converts between places on the earth and text, either a locator or a latitude and longitude. One
 * table of levels drives both directions: locatorCentre() narrows a cell pair by pair, and
 * locatorOf() finds the indices of the cell that holds a point. parsePlace() tries a locator
 * first, then two coordinates, and returns a point or a message for the user. locatorProblem()
 * repeats the locator checks to say which one failed, so the two must agree.
 */
#include "map/geo/locator.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <vector>

namespace tomq::geo {

namespace {

// Each pair of characters divides the cell of the pairs before it: field letters
// A..R (18 parts), square digits (10), subsquare letters A..X (24), then digits and
// letters again.
struct Level {
  // Upper case for letters, so input is converted before it is compared.
  char first;
  int parts;
};
// Indexed by pair. Five entries allow 10 characters at most, which the length checks below must
// respect.
constexpr Level kLevels[] = {{'A', 18}, {'0', 10}, {'A', 24}, {'0', 10}, {'A', 24}};

// Returns a view into the caller's text, not a copy.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// One number of a pair, with an optional hemisphere letter; `positive` and
// `negative` are its letters. Moves `s` past it.
std::optional<double> coordinate(std::string_view& s, char positive, char negative) {
  double v = 0;
  const char* begin = s.data();
  // from_chars accepts a minus sign but no plus sign, so a plus is stepped over.
  if (!s.empty() && s.front() == '+') ++begin;
  const auto [end, ec] = std::from_chars(begin, s.data() + s.size(), v);
  // from_chars also reads "inf" and "nan", which are no coordinates. On failure `s` is left where
  // it was.
  if (ec != std::errc() || !std::isfinite(v)) return std::nullopt;
  s.remove_prefix(static_cast<std::size_t>(end - s.data()));
  // A hemisphere letter may follow after blanks; without one the blanks stay, as
  // they may be the separator.
  std::size_t at = 0;
  while (at < s.size() && s[at] == ' ') ++at;
  if (at < s.size()) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[at])));
    // "7.5 W" gives -7.5. Any other character stays in `s` for the caller to judge.
    if (c == positive || c == negative) {
      if (v < 0) return std::nullopt;  // "-10S" says it twice
      if (c == negative) v = -v;
      s.remove_prefix(at + 1);
    }
  }
  return v;
}

// What is wrong with a text that starts like a locator (two letters), or an empty
// string when nothing is.
std::string locatorProblem(std::string_view text) {
  const std::size_t n = text.size();
  if (n != 4 && n != 6 && n != 8 && n != 10) {
    return "Not a locator: 4, 6, 8 or 10 characters, e.g. JO31 or JO31le (this has " +
           std::to_string(n) + ")";
  }
  // In step with kLevels: entry n describes what level n accepts.
  static const char* const kWhat[] = {
      "its first two characters are letters from A to R", "characters 3 and 4 are digits",
      "characters 5 and 6 are letters from A to X",       "characters 7 and 8 are digits",
      "characters 9 and 10 are letters from A to X",
  };
  for (std::size_t pair = 0; pair < n / 2; ++pair) {
    for (int k = 0; k < 2; ++k) {
      const char c =
          static_cast<char>(std::toupper(static_cast<unsigned char>(text[2 * pair + k])));
      const int idx = c - kLevels[pair].first;
      // Reports the first pair that fails: "JZ31" stops at "JZ", since Z has index 25 and a field
      // has 18 parts.
      if (idx < 0 || idx >= kLevels[pair].parts) {
        return std::string("Not a locator: ") + kWhat[pair] + " (\"" +
               std::string(text.substr(2 * pair, 2)) + "\" is not)";
      }
    }
  }
  return {};
}

// parsePlace() takes a run of these as one separator, so a comma followed by blanks works.
bool separator(char c) {
  return c == ',' || c == ';' || std::isspace(static_cast<unsigned char>(c));
}

}  // namespace

std::optional<GeoPoint> locatorCentre(std::string_view text) {
  text = trim(text);
  const std::size_t n = text.size();
  if (n != 4 && n != 6 && n != 8 && n != 10) return std::nullopt;
  // Starts from the whole earth, with its south-west corner as origin.
  double lon = -180, lat = -90, lonCell = 360, latCell = 180;
  for (std::size_t pair = 0; pair < n / 2; ++pair) {
    const Level& level = kLevels[pair];
    int idx[2];
    for (int k = 0; k < 2; ++k) {
      const char c =
          static_cast<char>(std::toupper(static_cast<unsigned char>(text[2 * pair + k])));
      idx[k] = c - level.first;
      if (idx[k] < 0 || idx[k] >= level.parts) return std::nullopt;
    }
    lonCell /= level.parts;
    latCell /= level.parts;
    // The first character of a pair counts eastwards and the second northwards. For JO31, J and O
    // (9 and 14) give 0 and 50 degrees with cells of 20 by 10; 3 and 1 then give 6 and 51 with
    // cells of 2 by 1.
    lon += idx[0] * lonCell;
    lat += idx[1] * latCell;
  }
  // The corner plus half a cell: JO31 gives latitude 51.5, longitude 7.
  return GeoPoint{lat + latCell / 2, lon + lonCell / 2};
}

std::string locatorOf(const GeoPoint& p, int characters) {
  // An odd length is rounded down, then kept within 2 to 10: 7 becomes 6 and 0 becomes 2. A result
  // of 2 characters is too short for locatorCentre() to read back.
  characters = std::max(2, std::min(10, characters - characters % 2));
  // Longitude wraps, so 180 and -180 give the same locator, while latitude is held at the poles.
  double lon = std::fmod(p.lon + 180.0, 360.0);
  if (lon < 0) lon += 360.0;
  double lat = std::min(std::max(p.lat + 90.0, 0.0), 180.0);
  double lonCell = 360, latCell = 180;
  std::string out;
  for (int pair = 0; pair < characters / 2; ++pair) {
    const Level& level = kLevels[pair];
    lonCell /= level.parts;
    latCell /= level.parts;
    const int x = std::min(level.parts - 1, static_cast<int>(lon / lonCell));
    // The pole itself would give 180 / 10 = 18, one past the last letter, and so goes into the
    // topmost cell.
    const int y = std::min(level.parts - 1, static_cast<int>(lat / latCell));
    // The remainder within the cell is what the next pair divides: longitude 7 is 187 from the
    // origin, index 9 (J), and leaves 7, which is index 3 in cells of 2.
    lon -= x * lonCell;
    lat -= y * latCell;
    // Subsquares and finer letters are written in lower case, as operators do.
    const char first = pair >= 2 && level.first == 'A' ? 'a' : level.first;
    out += static_cast<char>(first + x);
    out += static_cast<char>(first + y);
  }
  return out;
}

PlaceResult parsePlace(std::string_view text) {
  text = trim(text);
  if (text.empty()) return {std::nullopt, "Type a locator (e.g. JO31le) or latitude, longitude"};
  if (auto p = locatorCentre(text)) return {p, {}};
  std::string_view s = text;
  const auto lat = coordinate(s, 'N', 'S');
  bool separated = false;
  while (!s.empty() && separator(s.front())) {
    separated = true;
    s.remove_prefix(1);
  }
  std::optional<double> lon;
  // Without a separator no longitude is read, so "51N7E" is refused.
  if (separated && lat) lon = coordinate(s, 'E', 'W');
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  // Text left over after the longitude makes the whole input invalid.
  if (!lat || !lon || !s.empty()) {
    const bool letters = text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) &&
                         std::isalpha(static_cast<unsigned char>(text[1]));
    const bool word = std::all_of(text.begin(), text.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c));
    });
    // Only input that looks like an attempt at a locator gets the detailed message: "JO3" is told
    // its length, "Paris, France" gets the general one. As locatorCentre() has refused the text,
    // locatorProblem() finds a reason.
    if (letters && word) return {std::nullopt, locatorProblem(text)};
    return {std::nullopt,
            "Not a place: a locator (e.g. JO31le) or latitude, longitude (e.g. 51.47, -0.46)"};
  }
  const double la = lat.value_or(0), lo = lon.value_or(0);
  // Checked after the hemisphere letter has set the sign; the limits themselves are accepted.
  if (std::fabs(la) > 90) return {std::nullopt, "Latitude must lie within -90 … 90"};
  if (std::fabs(lo) > 180) return {std::nullopt, "Longitude must lie within -180 … 180"};
  return {GeoPoint{la, lo}, {}};
}

// Changes a comma only between two digits: "51,47, 0,46" becomes "51.47, 0.46". A comma that
// separates two numbers must therefore have a blank beside it, as "51,7" turns into the single
// number 51.7.
std::string withDecimalPoints(std::string_view text) {
  std::string out(text);
  const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  // Both neighbours exist within these bounds, and i + 1 rather than size() - 1 keeps an empty
  // text from wrapping around.
  for (std::size_t i = 1; i + 1 < out.size(); ++i) {
    if (out[i] == ',' && digit(out[i - 1]) && digit(out[i + 1])) out[i] = '.';
  }
  return out;
}

}  // namespace tomq::geo
