#pragma once

#include <string_view>

// The name iconv knows the charset by that a page's label stands for, as browsers read labels
// (blanks around it ignored, ASCII letters in any case); null for a label they do not know.
const char* CharsetNameOfLabel(std::string_view label);
