#pragma once

// Code page 1251 <-> UTF-16 for the model's narrow texts; characters outside the code page become '?'.

#include <string>
#include <string_view>

namespace fennix {

std::u16string cp1251ToWide(std::string_view text);
std::string wideToCp1251(std::u16string_view text);

} // namespace fennix
