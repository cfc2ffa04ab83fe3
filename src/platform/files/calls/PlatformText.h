#pragma once

#include <string_view>

// The platform's own line break. Texts typed into a box reach their field with it and the log
// ends its lines with it; the contents of listed files are never translated.
inline constexpr std::string_view kLineBreak = "\n";
