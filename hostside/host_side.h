// The host's side of the plug-in interface, as the command-line host and the
// tests play it: loading and registering a module, instances allocated
// zero-filled, script calls, format negotiation and frames in the buffer
// layouts the host uses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "abi/vdx.h"
#include "platform/library.h"

namespace lumaglide::hostside {

// The interface versions the host speaks: its own and the oldest it accepts.
constexpr int kHostVersion = 17;
constexpr int kHostCompatibleVersion = 4;

// The module built with this host side: beside the running program, or where
// the install puts it (lib/<multiarch>/lumaglide beside bin/); the place
// beside the program when neither holds it; empty when the program's folder
// is unknown.
std::string defaultModulePath();

// A loaded and registered filter module. Unregistered and unloaded on destruction.
class FilterModule {
public:
    // Loads the module, calls its init export with the host's versions and
    // refuses it as the host does. On failure (an empty path too) returns null
    // and sets `error`.
    static std::unique_ptr<FilterModule> load(const std::string& path, std::string& error);
    ~FilterModule();

    // The host's copy of the first definition the module registered.
    const VDXFilterDefinition& definition() const;
    int definitionSize() const { return definitionSize_; }
    int registrations() const { return static_cast<int>(definitions_.size()); }
    const VDXFilterFunctions& functions() const;

private:
    FilterModule() = default;
    static VDXFilterDefinition* addFilter(VDXFilterModule*, VDXFilterDefinition*, int definitionSize);

    VDXFilterModule record_{};  // what the module passes back to addFilter
    platform::DynamicLibrary library_;
    VDXFilterModuleDeinitProc deinit_ = nullptr;
    std::vector<std::unique_ptr<VDXFilterDefinition>> definitions_;
    int definitionSize_ = 0;
};

// A frame buffer as the host allocates it: rows padded beyond their width,
// chroma planes of 4:2:0 rounded up, and by default XRGB stored bottom-up (so
// that the pixmap, top row first, has a negative pitch and the legacy view,
// bottom row first, a positive one) and planar top-down. The padding and the
// bytes after the last row hold a marker, so that a write beyond a row shows;
// a destination given another marker than its source shows a copied one too.
class HostFrame {
public:
    enum class RowOrder { HostDefault, TopDown, BottomUp };

    // `padding` is the number of bytes after each row; -1 pads as hosts do
    // (rows rounded up to 16 bytes, plus 16).
    HostFrame(int32_t format, int32_t width, int32_t height, RowOrder order = RowOrder::HostDefault,
              int32_t padding = -1, uint8_t marker = 0xCD);

    // The planes of a frame: their count, plane 0's bytes a pixel, and the
    // chroma planes' bytes a sample and subsampling (the luma's width and
    // height shifted right, rounded up). The host's two formats have theirs;
    // a program that runs other planar formats on the engine gives its own.
    struct Layout {
        int planes;
        int32_t bytesPerPixel;
        int32_t chromaBytesPerSample;
        int chromaShiftX, chromaShiftY;
    };
    static Layout layoutOf(int32_t format);
    // A frame of another layout than its format code's host layout.
    HostFrame(int32_t format, const Layout& layout, int32_t width, int32_t height,
              RowOrder order = RowOrder::HostDefault, int32_t padding = -1, uint8_t marker = 0xCD);

    // The planes of a frame of this format and size, and each plane's bytes
    // per row and rows, as the host allocates them.
    static int planeCount(int32_t format) { return layoutOf(format).planes; }
    struct Extent {
        int32_t rowBytes, rows;
    };
    static Extent planeExtent(const Layout& layout, int p, int32_t width, int32_t height);
    static Extent planeExtent(int32_t format, int p, int32_t width, int32_t height) {
        return planeExtent(layoutOf(format), p, width, height);
    }
    // The bytes of all planes without padding, as streams carry a frame.
    static size_t packedBytes(const Layout& layout, int32_t width, int32_t height);
    static size_t packedBytes(int32_t format, int32_t width, int32_t height) {
        return packedBytes(layoutOf(format), width, height);
    }

    int32_t format() const { return format_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int planes() const { return layout_.planes; }
    const Layout& layout() const { return layout_; }
    int32_t rowBytes(int p) const { return plane_[p].rowBytes; }
    int32_t rows(int p) const { return plane_[p].rows; }
    uint8_t marker() const { return marker_; }

    // Logical row y of plane p, counted from the top of the picture, and the
    // signed distance from one logical row to the next.
    uint8_t* row(int p, int32_t y);
    const uint8_t* row(int p, int32_t y) const { return const_cast<HostFrame*>(this)->row(p, y); }
    ptrdiff_t pitch(int p) const { return bottomUp_ ? -plane_[p].stride : plane_[p].stride; }
    uint8_t& at(int p, int32_t x, int32_t y) { return row(p, y)[x]; }
    uint8_t at(int p, int32_t x, int32_t y) const { return row(p, y)[x]; }

    // Sets the bitmap's size, legacy view and pixmap to this buffer.
    void describe(VDXFBitmap& bitmap, VDXPixmap& pixmap) const;

    // The planes one after the other without padding, top row first, as a
    // stream carries the frame: the storage of a frame made top-down with
    // padding 0, null for any other.
    uint8_t* packed() { return packed_ ? bytes() : nullptr; }
    const uint8_t* packed() const { return packed_ ? bytes() : nullptr; }

    // Every byte outside the rows still holds the marker.
    bool paddingIntact() const;
    // Same format, size and row contents, and neither frame written beyond its rows.
    bool sameContent(const HostFrame& other) const;

private:
    uint8_t* bytes() { return &storage_.data()->value; }
    const uint8_t* bytes() const { return &storage_.data()->value; }
    struct Plane {
        size_t offset = 0;
        ptrdiff_t stride = 0;
        int32_t rowBytes = 0, rows = 0;
    };
    int32_t format_;
    Layout layout_;
    int32_t width_, height_;
    bool bottomUp_;
    bool packed_;
    uint8_t marker_;
    Plane plane_[3];
    // Left as the allocator gives it where no marker goes (packed frames):
    // pages that are never written cost no memory.
    struct UninitialisedByte {
        uint8_t value;
        UninitialisedByte() {}
    };
    std::vector<UninitialisedByte> storage_;
};

// One instance of the module's filter, as the host holds it: a record of
// inst_data_size bytes, zero-filled, and an activation that points at it.
// Copying an instance copies the record byte for byte, as the host does.
class FilterInstanceHost {
public:
    explicit FilterInstanceHost(const FilterModule& module);
    FilterInstanceHost(const FilterInstanceHost& other);
    FilterInstanceHost& operator=(const FilterInstanceHost&) = delete;

    void* record() { return record_.data(); }
    VDXFilterActivation& activation() { return activation_; }
    VDXFBitmap& destination() { return dst_; }

    // Calls the named script function with integer arguments and the
    // activation as context. False when the module has no such function.
    bool callScript(const char* name, const std::vector<int>& arguments);

    // Negotiation: sets the source layout, gives the destination an equal one
    // and calls paramProc. Returns its flag word.
    int32_t negotiate(int32_t format, int32_t width, int32_t height);
    int32_t destinationFormat() const { return dstLayout_.format; }

    int start();
    int run(const HostFrame& source, HostFrame& destination);
    int end();
    int configure(VDXHWND owner, IVDXFilterPreview* preview);

    // The texts, through fssProc, stringProc2 and stringProc.
    std::string settingsLine(bool* result = nullptr);
    std::string description();
    std::string fixedDescription();

private:
    void bind();

    const FilterModule& module_;
    std::vector<std::max_align_t> record_;
    VDXFBitmap src_{}, dst_{};
    VDXPixmapLayout srcLayout_{}, dstLayout_{};
    VDXPixmap srcPixmap_{}, dstPixmap_{};
    VDXFilterActivation activation_{};
};

}  // namespace lumaglide::hostside
