// A secret typed by the operator: a password for the browsers or the broker.
#pragma once

#include <optional>
#include <string>

namespace tomq {

// One line from the terminal with echo off, or from standard input when that is not
// a terminal; the prompt goes to standard error. Nothing at the input's end.
std::optional<std::string> readSecret(const char* prompt);

}  // namespace tomq
