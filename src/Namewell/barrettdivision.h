#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

namespace Vorlet::Namewell {

// The division interface of the fixed-width integers with a reciprocal: UInt256 has its own
// (UInt256::divideWithReciprocal); the 8-, 16-, 32- and 64-bit unsigned machine integers divide
// the double-width dividend (high, low) exactly and ignore the reciprocal. The quotient keeps the
// low bits of its own width. The divisor must not be zero.
template<typename T>
constexpr std::pair<T, T> divideWithReciprocal(T divisor, std::pair<T, T> dividend, std::pair<T, T> /*reciprocal*/)
{
    static_assert(std::is_unsigned_v<T> && sizeof(T) <= 8 && !std::is_same_v<T, bool>,
                  "the unsigned machine words of 8 to 64 bits");
    using Double = std::conditional_t<sizeof(T) == 8, unsigned __int128, std::uint64_t>;
    constexpr int width = std::numeric_limits<T>::digits;
    const Double value = (Double(dividend.first) << width) | Double(dividend.second);
    return {static_cast<T>(value / divisor), static_cast<T>(value % divisor)};
}

} // namespace Vorlet::Namewell
