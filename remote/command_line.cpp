/*
 * Splits a received line into commands by a table the caller supplies, and writes the answers as
 * text. parseCommands gives one ParsedLine per command; rejectLine makes the Answer for one that
 * could not be parsed, and formatAnswer renders an Answer in the plain or the extended form. The
 * form depends on the separator that parsing took from a prefix character. readNumber and fixed
 * convert numbers independently of the locale.
 */
#include "remote/command_line.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tomq::remote {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isPrintable(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 0x20 && u < 0x7F) || c == '\t';
}

// A zero shortName marks a command without one; the test keeps a NUL byte in the line from
// matching it.
bool isShortName(std::span<const CommandSpec> table, char c) {
  for (const CommandSpec& s : table)
    if (s.shortName != 0 && s.shortName == c) return true;
  return false;
}

// The result points into the caller's table, so the table has to outlive the parsed lines that
// carry it as spec.
const CommandSpec* find(std::span<const CommandSpec> table, bool longForm, std::string_view name) {
  for (const CommandSpec& c : table) {
    if (longForm ? c.longName == name && !c.word
                 : (c.shortName != 0 && name.size() == 1 && c.shortName == name[0]))
      return &c;
  }
  return nullptr;
}

// A command named by a word of its own ("AOS"), ending at a blank or the line's end.
const CommandSpec* findWord(std::span<const CommandSpec> table, std::string_view rest) {
  // "AOS" matches "AOS 1" but not "AOSX". The size test comes before the index, which would
  // otherwise run past the end.
  for (const CommandSpec& c : table) {
    if (c.word && rest.substr(0, c.longName.size()) == c.longName &&
        (rest.size() == c.longName.size() || isBlank(rest[c.longName.size()])))
      return &c;
  }
  return nullptr;
}

char separatorOf(char prefix) { return prefix == '+' ? '\n' : prefix; }

bool isPrefix(char c) { return c == '+' || c == ';' || c == '|' || c == ','; }

// A word that starts a command rather than being an argument of an unknown one: a
// long name, an extended prefix, a short name alone, or a command's own word.
bool startsCommand(std::span<const CommandSpec> table, std::string_view word) {
  if (word.empty() || word[0] == '\\' || word[0] == '#') return true;
  if (isPrefix(word[0]) && word.size() > 1) return true;
  if (word.size() == 1 && isShortName(table, word[0])) return true;
  return findWord(table, word) != nullptr;
}

}  // namespace

std::vector<ParsedLine> parseCommands(std::string_view line, std::span<const CommandSpec> table) {
  std::vector<ParsedLine> out;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // The whole line is checked before parsing, so one stray byte yields a single Junk entry and
  // none of the line's commands. A control byte that the table uses as a short name passes.
  for (const char c : line) {
    if (!isPrintable(c) && !isShortName(table, c)) {
      out.emplace_back().status = ParsedLine::Status::Junk;
      return out;
    }
  }
  std::size_t i = 0;
  const auto skipBlanks = [&] {
    while (i < line.size() && isBlank(line[i])) ++i;
  };
  const auto word = [&] {  // up to the next blank
    const std::size_t from = i;
    while (i < line.size() && !isBlank(line[i])) ++i;
    return line.substr(from, i - from);
  };
  for (;;) {
    skipBlanks();
    if (i >= line.size() || line[i] == '#') return out;
    // The reference holds until the next emplace_back, which comes in the next round of the loop.
    ParsedLine& p = out.emplace_back();
    // A prefix counts when something follows it directly: "+f" is f in the extended form, while "+
    // f" looks up '+' itself as a short name.
    if (isPrefix(line[i]) && i + 1 < line.size() && !isBlank(line[i + 1])) {
      p.separator = separatorOf(line[i]);
      ++i;
    }
    const bool longForm = line[i] == '\\';
    std::string_view name;
    if (longForm) {
      ++i;
      name = word();
      p.spec = find(table, true, name);
    } else if ((p.spec = findWord(table, line.substr(i)))) {
      i += p.spec->longName.size();
    } else {
      // A short name is one character, so two commands without arguments may stand together, as in
      // "fm".
      name = line.substr(i++, 1);
      p.spec = find(table, false, name);
    }
    if (!p.spec) {
      // Its arguments, as far as they can be told from the commands that follow.
      p.status = ParsedLine::Status::Unknown;
      p.name = name;
      for (;;) {
        const std::size_t before = i;
        skipBlanks();
        // No blank after the name means no arguments: what follows directly is parsed as the next
        // command.
        if (i == before || i >= line.size()) break;
        const std::size_t from = i;
        const std::string_view next = word();
        if (startsCommand(table, next)) {
          // Step back to the start of the word, so the outer loop parses it as a command.
          i = from;
          break;
        }
        p.args.emplace_back(next);
      }
      continue;
    }
    for (int k = 0; k < p.spec->args; ++k) {
      const std::size_t before = i;
      skipBlanks();
      // "F14500" stops here for an F with one argument, since no blank was skipped. The rest of
      // the line is dropped, but commands parsed earlier stay in the result.
      if (i == before || i >= line.size()) {  // each argument comes after blanks
        p.status = ParsedLine::Status::BadArgs;
        return out;
      }
      p.args.emplace_back(word());
    }
    p.status = ParsedLine::Status::Ok;
  }
}

std::optional<double> readNumber(std::string_view text) {
  // The limit of 64 is the size of buf below, so the copy cannot overrun it.
  if (text.empty() || text.size() > 64) return std::nullopt;
  // from_chars does not accept a leading plus.
  if (text.front() == '+') text.remove_prefix(1);
  char buf[64];
  std::copy(text.begin(), text.end(), buf);
  const auto comma = text.find(',');
  if (comma != std::string_view::npos) {
    // One comma may serve as the decimal point, as in "14,5"; a second comma or a point beside it,
    // as in "1.234,5", is refused rather than guessed at.
    if (text.find_first_of(".,", comma + 1) != std::string_view::npos || text.find('.') < comma)
      return std::nullopt;
    buf[comma] = '.';
  }
  double v = 0;
  const char* const end = buf + text.size();
  const auto [stop, ec] = std::from_chars(buf, end, v, std::chars_format::general);
  // Refuses trailing text such as "12x", and also "inf" and "nan", which from_chars reads as
  // numbers.
  if (ec != std::errc() || stop != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string fixed(double v, int decimals) {
  // The largest double has 309 digits before the point, which with sign and point leaves room for
  // 89 decimals; a longer result gives "0".
  char buf[400];  // to_chars ignores the locale's decimal separator
  const auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

std::string formatAnswer(const ParsedLine& line, const Answer& a) {
  if (a.silent) return {};
  const std::string rprt = "RPRT " + std::to_string(a.code) + "\n";
  // Plain form: values without labels, and an error as the RPRT line alone. A prefixed command
  // with an empty name lands here too, having nothing to echo.
  if (!line.separator || (!line.spec && line.name.empty())) {
    if (a.code != code::kOk) return rprt;
    if (!a.block.empty()) return a.reportBlock ? a.block + rprt : a.block;
    if (a.values.empty()) return rprt;
    std::string out;
    for (const auto& [label, value] : a.values) out += value + "\n";
    return out;
  }
  const char sep = line.separator;
  // The answer's own label wins, then the table's label at the same position, else none.
  const auto labelAt = [&](std::size_t k, const std::string& own) -> std::string {
    if (!own.empty() || !line.spec || k >= line.spec->labels.size()) return own;
    return std::string(line.spec->labels[k]);
  };
  if (a.bare && a.code == code::kOk) {
    std::string out;
    for (std::size_t k = 0; k < a.values.size(); ++k)
      out += labelAt(k, a.values[k].first) + ": " + a.values[k].second + "\n";
    return out;
  }
  // Extended form: the command and its arguments are echoed first, even on an error, so the caller
  // can match the reply to its request.
  std::string out(line.spec ? line.spec->longName : std::string_view(line.name));
  out += ':';
  for (const std::string& arg : line.args) out += ' ' + arg;
  out += sep;
  if (a.code == code::kOk) {
    for (std::size_t k = 0; k < a.values.size(); ++k)
      out += labelAt(k, a.values[k].first) + ": " + a.values[k].second + sep;
    // Line ends inside the block become the separator, which keeps a reply with ';' on one line.
    for (const char c : a.block) out += c == '\n' ? sep : c;
  }
  return out + rprt;
}

Answer rejectLine(const ParsedLine& line) {
  Answer a;
  switch (line.status) {
    case ParsedLine::Status::Ok:
      break;
    case ParsedLine::Status::Empty:
      a.silent = true;
      break;
    case ParsedLine::Status::Unknown:
      a.code = code::kNotImplemented;
      break;
    case ParsedLine::Status::BadArgs:
    case ParsedLine::Status::Junk:
      a.code = code::kInvalid;
      break;
  }
  return a;
}

}  // namespace tomq::remote
