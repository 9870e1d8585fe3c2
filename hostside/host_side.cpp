// The host's side of the plug-in interface.
#include "hostside/host_side.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace lumaglide::hostside {
namespace {

// Loads a filter module, answers its callbacks and runs instances of its filter on frame buffers.
// FilterModule::load enters the module in this list before calling its init, because addFilter is
// a plain function that gets just a record pointer and must find the owning module from it. A
// FilterInstanceHost keeps a reference to the module and calls the procedures in its definition,
// so the module must outlive it. An instance goes through negotiate, start, run for each frame,
// then end. For each run, the HostFrames describe themselves into the bitmaps that the activation
// points at.
std::vector<FilterModule*>& liveModules() {
    static std::vector<FilterModule*> modules;
    return modules;
}

// Removes nothing: a registered definition stays in definitions_ until its FilterModule is
// destroyed.
void removeFilter(VDXFilterDefinition*) {}
bool isFPUEnabled() { return false; }
bool isMMXEnabled() { return true; }
void initVTables(void*) {}
void exceptOutOfMemory() {}
void except(const char*, ...) {}
int32_t getCPUFlags() { return 0; }
int32_t getHostVersionInfo(char* buffer, int length) {
    // The text is cut to fit and zero-terminated; a null buffer or a length of 0 or less is left
    // alone, and the result is 1 either way.
    if (buffer && length > 0) std::snprintf(buffer, static_cast<size_t>(length), "lumaglide host");
    return 1;
}

// Rows padded to a multiple of 16 bytes plus 16 more, as hosts align them.
ptrdiff_t paddedStride(int32_t rowBytes) { return ((rowBytes + ptrdiff_t{15}) & ~ptrdiff_t{15}) + 16; }

}  // namespace

// Beside the program, as in the build tree and on Windows; else where the
// install layout puts it, reached from the program's folder. Empty when the
// program's folder is unknown.
std::string defaultModulePath() {
    const std::string folder = platform::executableDirectory();
    if (folder.empty()) return "";
    const std::string beside = folder + LUMAGLIDE_MODULE_FILE;
    constexpr const char* installedDir = LUMAGLIDE_MODULE_DIR_FROM_BIN;
    // An empty install folder means there is no second place to look.
    if (*installedDir == '\0') return beside;
    const std::string installed = folder + installedDir + "/" + LUMAGLIDE_MODULE_FILE;
    auto exists = [](const std::string& path) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (f) std::fclose(f);
        return f != nullptr;
    };
    // The installed path wins only when it can be opened and the one beside the program cannot.
    // With neither present the result is the path beside the program, so a later load error names
    // that place.
    return exists(beside) || !exists(installed) ? beside : installed;
}

// --- FilterModule

VDXFilterDefinition* FilterModule::addFilter(VDXFilterModule* record, VDXFilterDefinition* definition,
                                             int definitionSize) {
    const auto& live = liveModules();
    // Modules are told apart by the address of their record_, the pointer load hands to init. An
    // unknown record gets null and registers nothing.
    auto it = std::find_if(live.begin(), live.end(), [&](FilterModule* m) { return &m->record_ == record; });
    if (it == live.end() || !definition || definitionSize <= 0) return nullptr;
    FilterModule& module = **it;
    auto copy = std::make_unique<VDXFilterDefinition>();
    std::memset(copy.get(), 0, sizeof *copy);
    // The module states the size of its own definition, which may differ from the host's. A
    // shorter one leaves the remaining fields zero from the memset; a longer one is cut at the
    // host's size.
    std::memcpy(copy.get(), definition, std::min<size_t>(static_cast<size_t>(definitionSize), sizeof *copy));
    if (module.definitions_.empty()) module.definitionSize_ = definitionSize;
    // Each copy has its own allocation, so the pointer returned to the module stays valid when a
    // later registration makes the vector grow.
    module.definitions_.push_back(std::move(copy));
    return module.definitions_.back().get();
}

const VDXFilterFunctions& FilterModule::functions() const {
    // The entries go by position, so their order must match the fields of VDXFilterFunctions. One
    // static table serves all modules, and its address stays the same between calls.
    static const VDXFilterFunctions ff = {addFilter,   removeFilter,      isFPUEnabled, isMMXEnabled,
                                          initVTables, exceptOutOfMemory, except,       getCPUFlags,
                                          getHostVersionInfo};
    return ff;
}

std::unique_ptr<FilterModule> FilterModule::load(const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "cannot find the module: the system does not tell this program's folder; name it with --module";
        return nullptr;
    }
    // The constructor is private, which rules out make_unique. From here on, each early return
    // destroys the module and so unloads the library.
    std::unique_ptr<FilterModule> module(new FilterModule());
    std::string why;
    if (!module->library_.open(path, why)) {
        error = "cannot load module " + path + ": " + why;
        return nullptr;
    }
    auto init = reinterpret_cast<VDXFilterModuleInitProc>(module->library_.symbol("VirtualdubFilterModuleInit2"));
    auto deinit = reinterpret_cast<VDXFilterModuleDeinitProc>(module->library_.symbol("VirtualdubFilterModuleDeinit"));
    if (!init || !deinit) {
        error = "module " + path + " lacks the entry points VirtualdubFilterModuleInit2 and VirtualdubFilterModuleDeinit";
        return nullptr;
    }

    // Must come before init, since addFilter searches this list while init is running.
    liveModules().push_back(module.get());
    // These start as the host's versions and are read again after init as the module's answer.
    // With the host at 17 and 4, an answer of version 3 is refused as too old, and a compatible
    // version of 18 as needing a newer host.
    int version = kHostVersion, compatible = kHostCompatibleVersion;
    const int result = init(&module->record_, &module->functions(), version, compatible);
    if (result != 0) {
        error = "module " + path + " failed to initialise (result " + std::to_string(result) + ")";
    } else if (version < kHostCompatibleVersion || compatible > kHostVersion) {
        error = "module " + path + " speaks interface version " + std::to_string(version) + " (compatible " +
                std::to_string(compatible) + "), outside the host's " + std::to_string(kHostCompatibleVersion) +
                ".." + std::to_string(kHostVersion);
    } else if (module->definitions_.empty()) {
        error = "module " + path + " registered no filter";
    } else {
        // Set only once all checks have passed; the destructor takes a null deinit_ as the sign
        // that the module was refused.
        module->deinit_ = deinit;
        return module;
    }
    return nullptr;  // the destructor unloads without deinit: the module was refused
}

FilterModule::~FilterModule() {
    // Runs while the library is still loaded: library_ is a member, so it closes after this body
    // ends. The module also stays in the live list until its deinit has returned.
    if (deinit_) deinit_(&record_, &functions());
    auto& live = liveModules();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

// Needs at least one registration, which load ensures for the modules it returns.
const VDXFilterDefinition& FilterModule::definition() const { return *definitions_.front(); }

// --- HostFrame

HostFrame::HostFrame(int32_t format, int32_t width, int32_t height, RowOrder order, int32_t padding, uint8_t marker)
    : HostFrame(format, layoutOf(format), width, height, order, padding, marker) {}

// The initialisers rely on the order of the members in the class: packed_ reads bottomUp_, which
// must be set first.
HostFrame::HostFrame(int32_t format, const Layout& layout, int32_t width, int32_t height, RowOrder order,
                     int32_t padding, uint8_t marker)
    : format_(format),
      layout_(layout),
      width_(width),
      height_(height),
      bottomUp_(order == RowOrder::BottomUp || (order == RowOrder::HostDefault && format == kPixFormat_XRGB8888)),
      packed_(!bottomUp_ && padding == 0),
      marker_(marker) {
    size_t total = 0;
    for (int p = 0; p < planes(); ++p) {
        const Extent e = planeExtent(layout, p, width, height);
        // A negative padding selects the host's stride. Ten XRGB pixels take 40 bytes, rounded up
        // to 48, plus 16, which gives a stride of 64.
        const ptrdiff_t stride = padding < 0 ? paddedStride(e.rowBytes) : e.rowBytes + ptrdiff_t{padding};
        plane_[p] = {total, stride, e.rowBytes, e.rows};
        total += static_cast<size_t>(stride) * static_cast<size_t>(e.rows);
    }
    // The extra byte is a guard behind the last plane. It catches an overrun even in a packed
    // frame, and keeps the storage non-empty, so that bytes() has an element to point at when the
    // frame has no rows.
    storage_.resize(total + 1);
    // A packed frame has no padding to mark, so its rows stay uninitialised until someone fills
    // them.
    if (!packed_) std::memset(bytes(), marker_, total);
    storage_.back().value = marker_;
}

HostFrame::Layout HostFrame::layoutOf(int32_t format) {
    // XRGB is one plane of 4 bytes a pixel; every other format code is taken as 8-bit 4:2:0 in
    // three planes.
    if (format == kPixFormat_XRGB8888) return {1, 4, 0, 0, 0};
    return {3, 1, 1, 1, 1};
}

size_t HostFrame::packedBytes(const Layout& layout, int32_t width, int32_t height) {
    size_t bytes = 0;
    for (int p = 0; p < layout.planes; ++p) {
        const Extent e = planeExtent(layout, p, width, height);
        bytes += static_cast<size_t>(e.rowBytes) * static_cast<size_t>(e.rows);
    }
    return bytes;
}

HostFrame::Extent HostFrame::planeExtent(const Layout& layout, int p, int32_t width, int32_t height) {
    // Negative sizes count as 0, which gives empty planes instead of a negative byte count.
    const int32_t w = std::max(width, 0), h = std::max(height, 0);
    if (p == 0) return {w * layout.bytesPerPixel, h};
    // Chroma rounded up, as vdxHalvedChromaExtent rounds 4:2:0's.
    const int32_t cw = (w + (1 << layout.chromaShiftX) - 1) >> layout.chromaShiftX;
    // Adding one less than the divisor rounds up: 5 rows with a shift of 1 give (5 + 1) >> 1 = 3,
    // and a shift of 0 leaves the count as it is.
    const int32_t ch = (h + (1 << layout.chromaShiftY) - 1) >> layout.chromaShiftY;
    return {cw * layout.chromaBytesPerSample, ch};
}

uint8_t* HostFrame::row(int p, int32_t y) {
    const Plane& pl = plane_[p];
    if (pl.rows == 0) return bytes() + pl.offset;  // an empty plane has no rows to point into
    // In a bottom-up plane of 4 rows, logical row 0 is stored row 3. Together with the negative
    // pitch this lets callers walk from the top in either order.
    const int32_t stored = bottomUp_ ? pl.rows - 1 - y : y;
    return bytes() + pl.offset + static_cast<ptrdiff_t>(stored) * pl.stride;
}

void HostFrame::describe(VDXFBitmap& bitmap, VDXPixmap& pixmap) const {
    pixmap = {};
    pixmap.w = width_;
    pixmap.h = height_;
    pixmap.format = format_;
    // The bitmap is filled field by field and not cleared as the pixmap is, because its
    // mpPixmapLayout, set by bind, has to survive.
    bitmap.w = width_;
    bitmap.h = height_;
    // The const_cast is needed because a source frame is const while the interface's pointers are
    // not.
    auto top = [&](int p) { return const_cast<uint8_t*>(row(p, 0)); };
    pixmap.data = top(0);
    pixmap.pitch = pitch(0);
    if (format_ == kPixFormat_XRGB8888) {
        // The legacy view starts at the bottom row and runs the other way.
        bitmap.data = reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(row(0, std::max(plane_[0].rows - 1, 0))));
        bitmap.pitch = -pixmap.pitch;
        bitmap.depth = 32;
    } else {
        pixmap.data2 = top(1);
        pixmap.pitch2 = pitch(1);
        pixmap.data3 = top(2);
        pixmap.pitch3 = pitch(2);
        bitmap.data = static_cast<uint32_t*>(pixmap.data);
        bitmap.pitch = pixmap.pitch;
        bitmap.depth = 0;  // as the filter negotiated it
    }
    // Leaves out the guard byte at the end.
    bitmap.size = static_cast<ptrdiff_t>(storage_.size() - 1);
    // The bitmap keeps this pointer, so the pixmap must live as long as the bitmap is used; run
    // passes members of the instance for that reason.
    bitmap.mpPixmap = &pixmap;
}

bool HostFrame::paddingIntact() const {
    size_t at = 0;  // the storage holds the planes one after the other, rows in stored order
    for (int p = 0; p < planes(); ++p) {
        const Plane& pl = plane_[p];
        // For a row of 40 bytes in a stride of 64, bytes 40 to 63 are checked. Going by stored
        // order makes the check the same for top-down and bottom-up frames.
        for (int32_t r = 0; r < pl.rows; ++r, at += static_cast<size_t>(pl.stride))
            for (size_t i = at + static_cast<size_t>(pl.rowBytes); i < at + static_cast<size_t>(pl.stride); ++i)
                if (storage_[i].value != marker_) return false;
    }
    return storage_.back().value == marker_;
}

bool HostFrame::sameContent(const HostFrame& other) const {
    // Row order, padding and marker are not compared. Rows are matched by logical position, so a
    // bottom-up frame can equal a top-down one.
    if (format_ != other.format_ || width_ != other.width_ || height_ != other.height_) return false;
    if (!paddingIntact() || !other.paddingIntact()) return false;
    for (int p = 0; p < planes(); ++p)
        for (int32_t y = 0; y < rows(p); ++y)
            if (std::memcmp(row(p, y), other.row(p, y), static_cast<size_t>(rowBytes(p))) != 0) return false;
    return true;
}

// --- FilterInstanceHost

FilterInstanceHost::FilterInstanceHost(const FilterModule& module)
    : module_(module),
      record_(static_cast<size_t>(std::max(module.definition().inst_data_size, 0)) / sizeof(std::max_align_t) + 1) {
    // The record is made of max_align_t units to be aligned for any ordinary type. The added unit
    // rounds up and keeps a size of 0 from giving no storage: with 16-byte units, 100 bytes take
    // 100 / 16 + 1 = 7 units, or 112 bytes.
    std::memset(record_.data(), 0, record_.size() * sizeof(std::max_align_t));
    bind();
}

FilterInstanceHost::FilterInstanceHost(const FilterInstanceHost& other)
    : module_(other.module_), record_(other.record_) {
    // The activation is built anew, since a copied one would point into the other instance.
    // Bitmaps and layouts start empty here, so the copy needs its own negotiate before it can run.
    bind();
}

void FilterInstanceHost::bind() {
    activation_ = {};
    activation_.filter = &module_.definition();
    activation_.filter_data = record_.data();
    activation_.dst = &dst_;
    activation_.src = &src_;
    src_.mpPixmapLayout = &srcLayout_;
    dst_.mpPixmapLayout = &dstLayout_;
}

bool FilterInstanceHost::callScript(const char* name, const std::vector<int>& arguments) {
    const VDXScriptObject* object = module_.definition().script_obj;
    if (!object || !object->func_list) return false;
    // The list ends at an entry with neither function nor name; an entry lacking just one of them
    // is passed over.
    for (const VDXScriptFunctionDef* f = object->func_list; f->func_ptr || f->name; ++f) {
        if (!f->name || std::strcmp(f->name, name) != 0 || !f->func_ptr) continue;
        // One value more than needed, so that data() points at a real element even without
        // arguments. The count passed on is still the true one.
        std::vector<VDXScriptValue> values(arguments.size() + 1);
        for (size_t i = 0; i < arguments.size(); ++i) {
            values[i].type = VDXScriptValue::T_INT;
            values[i].u.i = arguments[i];
        }
        f->func_ptr(nullptr, &activation_, values.data(), static_cast<int>(arguments.size()));
        return true;
    }
    return false;
}

int32_t FilterInstanceHost::negotiate(int32_t format, int32_t width, int32_t height) {
    srcLayout_ = {};
    srcLayout_.format = format;
    srcLayout_.w = width;
    srcLayout_.h = height;
    // The filter starts from a destination equal to the source, and paramProc may change it;
    // destinationFormat reads what is left afterwards.
    dstLayout_ = srcLayout_;
    src_.w = dst_.w = width;
    src_.h = dst_.h = height;
    src_.depth = dst_.depth = format == kPixFormat_XRGB8888 ? 32 : 8;
    return module_.definition().paramProc(&activation_, &module_.functions());
}

int FilterInstanceHost::start() { return module_.definition().startProc(&activation_, &module_.functions()); }

int FilterInstanceHost::run(const HostFrame& source, HostFrame& destination) {
    // Both frames are described again on each call, so buffers may change from one frame to the
    // next.
    source.describe(src_, srcPixmap_);
    destination.describe(dst_, dstPixmap_);
    return module_.definition().runProc(&activation_, &module_.functions());
}

int FilterInstanceHost::end() { return module_.definition().endProc(&activation_, &module_.functions()); }

int FilterInstanceHost::configure(VDXHWND owner, IVDXFilterPreview* preview) {
    activation_.ifp = preview;
    return module_.definition().configProc(&activation_, &module_.functions(), owner);
}

std::string FilterInstanceHost::settingsLine(bool* result) {
    // Zero-filled, so a filter that writes nothing yields an empty string.
    char buffer[256] = {};
    const bool ok = module_.definition().fssProc(&activation_, &module_.functions(), buffer, sizeof buffer);
    if (result) *result = ok;
    return buffer;
}

std::string FilterInstanceHost::description() {
    char buffer[128] = {};
    module_.definition().stringProc2(&activation_, &module_.functions(), buffer, sizeof buffer);
    return buffer;
}

std::string FilterInstanceHost::fixedDescription() {
    // stringProc is given no length, so the buffer must be large enough for whatever it writes;
    // this plug-in's own cuts its text to 80 bytes.
    char buffer[128] = {};
    module_.definition().stringProc(&activation_, &module_.functions(), buffer);
    return buffer;
}

}  // namespace lumaglide::hostside
