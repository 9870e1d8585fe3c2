// The frames the host side hands a module, in the layouts VirtualDub uses:
// XRGB stored bottom-up (the pixmap's pitch negative, the legacy bitmap's
// view from the bottom row positive), planar 4:2:0 top-down with chroma
// planes rounded up, rows padded to 16 bytes and 16 more, a marker in every
// byte outside the rows; and a stream's frame packed plane after plane.
// Fixed numbers, so that a change of layout shows here and not only as a
// module that happens to cope with it.
#include <gtest/gtest.h>

#include <cstring>

#include "hostside/host_side.h"

namespace lumaglide {
namespace {

using hostside::HostFrame;
using RowOrder = HostFrame::RowOrder;

struct PlaneLayout {
    int32_t rowBytes, rows;
    ptrdiff_t pitch;   // from a logical row to the next (top to bottom)
    ptrdiff_t offset;  // of the top row from the frame's first byte
};

struct LayoutCase {
    const char* name;
    int32_t format, width, height;
    RowOrder order;
    int32_t padding;
    std::vector<PlaneLayout> planes;
    ptrdiff_t size;  // the bitmap's size: every plane with its padding
};

TEST(HostFrame, LayoutsAsTheHostAllocatesThem) {
    const LayoutCase cases[] = {
        // 132-byte rows: 144 rounded, 160 with the extra 16; 17 rows stored from the bottom.
        {"XRGB 33x17", kPixFormat_XRGB8888, 33, 17, RowOrder::HostDefault, -1, {{132, 17, -160, 16 * 160}}, 17 * 160},
        {"XRGB 16x2 top-down", kPixFormat_XRGB8888, 16, 2, RowOrder::TopDown, -1, {{64, 2, 80, 0}}, 160},
        {"XRGB 5x3 padding 3", kPixFormat_XRGB8888, 5, 3, RowOrder::TopDown, 3, {{20, 3, 23, 0}}, 69},
        // Luma 33 bytes: 48 + 16; chroma 17x9: 32 + 16, each plane after the one before.
        {"4:2:0 33x17",
         kPixFormat_YUV420_Planar,
         33,
         17,
         RowOrder::HostDefault,
         -1,
         {{33, 17, 64, 0}, {17, 9, 48, 17 * 64}, {17, 9, 48, 17 * 64 + 9 * 48}},
         17 * 64 + 2 * 9 * 48},
        {"4:2:0 4x2 bottom-up",
         kPixFormat_YUV420_Planar,
         4,
         2,
         RowOrder::BottomUp,
         -1,
         {{4, 2, -32, 32}, {2, 1, -32, 64}, {2, 1, -32, 96}},
         128},
        // A stream's frame: planes one after the other, no padding.
        {"4:2:0 7x5 packed",
         kPixFormat_YUV420_Planar,
         7,
         5,
         RowOrder::TopDown,
         0,
         {{7, 5, 7, 0}, {4, 3, 4, 35}, {4, 3, 4, 47}},
         59},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        HostFrame f(c.format, c.width, c.height, c.order, c.padding);
        VDXFBitmap bitmap{};
        VDXPixmap pixmap{};
        f.describe(bitmap, pixmap);
        ASSERT_EQ(f.planes(), static_cast<int>(c.planes.size()));
        const uint8_t* first = static_cast<const uint8_t*>(pixmap.data) - c.planes[0].offset;
        void* const data[] = {pixmap.data, pixmap.data2, pixmap.data3};
        const ptrdiff_t pitch[] = {pixmap.pitch, pixmap.pitch2, pixmap.pitch3};
        for (int p = 0; p < f.planes(); ++p) {
            const PlaneLayout& e = c.planes[p];
            EXPECT_EQ(f.rowBytes(p), e.rowBytes) << "plane " << p;
            EXPECT_EQ(f.rows(p), e.rows) << "plane " << p;
            EXPECT_EQ(f.pitch(p), e.pitch) << "plane " << p;
            EXPECT_EQ(pitch[p], e.pitch) << "plane " << p;
            EXPECT_EQ(static_cast<const uint8_t*>(data[p]) - first, e.offset) << "plane " << p;
            for (int32_t y = 0; y < e.rows; ++y) EXPECT_EQ(f.row(p, y) - first, e.offset + y * e.pitch) << "row " << y;
        }
        EXPECT_EQ(pixmap.w, c.width);
        EXPECT_EQ(pixmap.h, c.height);
        EXPECT_EQ(pixmap.format, c.format);
        EXPECT_EQ(bitmap.w, c.width);
        EXPECT_EQ(bitmap.h, c.height);
        EXPECT_EQ(bitmap.size, c.size);
        EXPECT_EQ(bitmap.mpPixmap, &pixmap);
        if (c.format == kPixFormat_XRGB8888) {
            // The legacy view: the bottom row first, the pitch running up the picture.
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(bitmap.data), f.row(0, c.height - 1));
            EXPECT_EQ(bitmap.pitch, -pixmap.pitch);
            EXPECT_EQ(bitmap.depth, 32);
        } else {
            EXPECT_EQ(static_cast<void*>(bitmap.data), pixmap.data);
            EXPECT_EQ(bitmap.pitch, pixmap.pitch);
            EXPECT_EQ(bitmap.depth, 0);
        }
        EXPECT_EQ(f.packed() != nullptr, c.padding == 0 && c.order == RowOrder::TopDown);
        EXPECT_EQ(HostFrame::packedBytes(c.format, c.width, c.height),
                  c.format == kPixFormat_XRGB8888 ? size_t(c.width) * 4 * c.height
                                                  : size_t(c.width) * c.height + 2 * size_t((c.width + 1) / 2) *
                                                                                     ((c.height + 1) / 2));
    }
}

// Every byte outside the rows holds the marker, and a write there shows, as
// does one byte beyond the last row; a destination made like a frame gets
// another marker, so that copied padding shows too.
TEST(HostFrame, TheMarkerShowsWritesOutsideTheRows) {
    for (int32_t format : {kPixFormat_XRGB8888, kPixFormat_YUV420_Planar}) {
        SCOPED_TRACE(format);
        HostFrame f(format, 9, 5);
        ASSERT_TRUE(f.paddingIntact());
        for (int p = 0; p < f.planes(); ++p)
            for (int32_t y = 0; y < f.rows(p); ++y) {
                uint8_t* padding = f.row(p, y) + f.rowBytes(p);
                EXPECT_EQ(*padding, f.marker());
                std::memset(f.row(p, y), 0x11, static_cast<size_t>(f.rowBytes(p)));  // the row itself is free
                EXPECT_TRUE(f.paddingIntact());
                *padding = 0;
                EXPECT_FALSE(f.paddingIntact()) << "plane " << p << " row " << y;
                *padding = f.marker();
            }
        // The byte after the frame's last: the bitmap's size from the row stored first.
        VDXFBitmap bitmap{};
        VDXPixmap pixmap{};
        f.describe(bitmap, pixmap);
        uint8_t* const end = f.row(0, f.pitch(0) > 0 ? 0 : f.rows(0) - 1) + bitmap.size;
        EXPECT_EQ(*end, f.marker());
        *end = 0;
        EXPECT_FALSE(f.paddingIntact()) << "a byte beyond the last row";
        *end = f.marker();

        HostFrame other(format, 9, 5, RowOrder::HostDefault, -1, static_cast<uint8_t>(~f.marker()));
        std::memset(other.row(0, 0), 0x11, static_cast<size_t>(other.rowBytes(0)));
        HostFrame same(format, 9, 5);
        for (int p = 0; p < f.planes(); ++p)
            for (int32_t y = 0; y < f.rows(p); ++y) {
                std::memset(same.row(p, y), 0x11, static_cast<size_t>(same.rowBytes(p)));
                std::memset(other.row(p, y), 0x11, static_cast<size_t>(other.rowBytes(p)));
            }
        EXPECT_TRUE(f.sameContent(same));
        EXPECT_TRUE(f.sameContent(other)) << "the markers differ, the rows do not";
        same.at(f.planes() - 1, 0, 0) = 0x12;
        EXPECT_FALSE(f.sameContent(same));
    }
}

}  // namespace
}  // namespace lumaglide
