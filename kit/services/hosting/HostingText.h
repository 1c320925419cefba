#pragma once

// Text rules shared by the hosting layer. Header names, host names and repository names are
// ASCII on every service we talk to, so their case is folded in ASCII only.

#include <string>

namespace tandril {

std::string asciiLowercased(std::string text);

} // namespace tandril
