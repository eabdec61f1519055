#include "remote/command_line.h"

#include <charconv>
#include <cmath>

namespace tomq::remote {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string> tokens(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isBlank(s[i])) ++i;
    std::size_t j = i;
    while (j < s.size() && !isBlank(s[j])) ++j;
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

char separatorOf(char prefix) { return prefix == '+' ? '\n' : prefix; }

}  // namespace

ParsedLine parseLine(std::string_view line, std::span<const CommandSpec> table) {
  ParsedLine p;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  for (const char c : line) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u >= 0x7F) {
      p.status = ParsedLine::Status::Junk;
      return p;
    }
  }
  while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
  while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
  if (line.empty()) return p;  // Empty: no answer
  if (line.find_first_of("+;|,") == 0 && line.size() > 1) {
    p.separator = separatorOf(line.front());
    line.remove_prefix(1);
  }
  std::string_view name, rest;
  if (line.front() == '\\') {
    const auto end = line.find_first_of(" \t");
    name = line.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
    rest = end == std::string_view::npos ? std::string_view() : line.substr(end);
  } else {
    name = line.substr(0, 1);
    rest = line.substr(1);
    if (!rest.empty() && !isBlank(rest.front())) {
      p.status = ParsedLine::Status::Unknown;
      return p;
    }
  }
  const bool longForm = line.front() == '\\';
  for (const CommandSpec& c : table) {
    if (longForm ? c.longName == name : (c.shortName != 0 && name.size() == 1 && c.shortName == name[0])) {
      p.spec = &c;
      break;
    }
  }
  if (!p.spec) {
    p.status = ParsedLine::Status::Unknown;
    return p;
  }
  p.args = tokens(rest);
  p.status = static_cast<int>(p.args.size()) == p.spec->args ? ParsedLine::Status::Ok
                                                            : ParsedLine::Status::BadArgs;
  return p;
}

std::optional<double> readNumber(std::string_view text) {
  if (text.empty() || text.size() > 64) return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v,
                                         std::chars_format::general);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string fixed(double v, int decimals) {
  char buf[400];  // to_chars ignores the locale's decimal separator
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

std::string formatAnswer(const ParsedLine& line, const Answer& a) {
  if (a.silent) return {};
  const std::string rprt = "RPRT " + std::to_string(a.code) + "\n";
  if (!line.separator || !line.spec) {
    if (a.code != code::kOk) return rprt;
    if (!a.block.empty()) return a.block;
    if (a.values.empty()) return rprt;
    std::string out;
    for (const auto& [label, value] : a.values) out += value + "\n";
    return out;
  }
  const char sep = line.separator;
  std::string out(line.spec->longName);
  out += ':';
  for (const std::string& arg : line.args) out += ' ' + arg;
  out += sep;
  if (a.code == code::kOk) {
    for (const auto& [label, value] : a.values) out += label + ": " + value + sep;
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
