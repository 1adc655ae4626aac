#pragma once

#include <string_view>

namespace kivo {

// Number of characters of valid UTF-8 text, or -1 for invalid text (overlong forms,
// surrogates and code points above U+10FFFF included). Any thread.
long Utf8Length(std::string_view text);

} // namespace kivo
