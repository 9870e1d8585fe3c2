// Integer conversions shared by the curve and the correction.
//
// Settings come from scripts unchecked, so sums and differences of them can
// leave the 32-bit range and doubles derived from them can exceed what an
// int32 holds. Every such value goes through these helpers: integer terms are
// formed in 64 bits, and doubles become int32 by saturating to the int32 range
// and then truncating toward zero. Inside the int32 range the result is the
// plain truncation, so ordinary settings give exactly the unguarded values.
#pragma once

#include <cstdint>
#include <limits>

namespace lumaglide {

// Clamps a 64-bit integer into the int32 range.
constexpr int32_t saturateToInt32(int64_t v) {
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

// Truncates a double toward zero after saturating it to the int32 range.
// NaN, which only degenerate script settings can produce, becomes 0.
constexpr int32_t truncateToInt32(double v) {
    if (!(v == v)) return 0;
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

constexpr int32_t clampInt(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace lumaglide
