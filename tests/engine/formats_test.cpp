// The format table's size rule: which frames the engine can take.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/formats.h"

namespace lumaglide {
namespace {

// At each edge the widest plane decides: the row that just fits and the one
// a sample more that does not, the pixel count, and sizes no frame has.
TEST(Formats, AFrameFitsWhenEveryPlanesRowsAndItsPixelsFitInInt32) {
    struct Case {
        int32_t code;
        int64_t width, height;
        bool fits;
    };
    const Case cases[] = {
        {FormatXrgb8888, 536870911, 1, true},    // rows of 2^31 - 4 bytes
        {FormatXrgb8888, 536870912, 1, false},   // rows of 2^31 bytes
        {FormatYuv420, 46340, 46340, true},      // 2147395600 pixels
        {FormatYuv420, 46341, 46341, false},     // 2147488281 pixels
        {FormatP010, 1073741822, 1, true},       // both planes' rows 2^31 - 4 bytes
        {FormatP010, 1073741823, 1, false},      // the luma fits, the chroma pairs round up to 2^31
        {FormatYuy2, 1073741822, 1, true},       // blocks of two pixels in 2^31 - 4 bytes
        {FormatYuy2, 1073741823, 1, false},      // the odd pixel's block makes 2^31
        {FormatYuv420, 0, 0, true},              // no samples: nothing to count
        {FormatYuv420, -1, 4, false},
        {FormatYuv420, 4, -1, false},
        {FormatYuv420, int64_t{INT32_MAX} + 1, 1, false},
        {FormatYuv420, 1, int64_t{INT32_MAX} + 1, false},
    };
    for (const Case& c : cases) {
        const PixelFormatInfo* f = findFormat(c.code);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(frameFits(*f, c.width, c.height), c.fits) << f->name << " " << c.width << "x" << c.height;
    }
}

}  // namespace
}  // namespace lumaglide
