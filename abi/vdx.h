// The host's plug-in records and calls, interface version 14, as this filter
// uses them. Declared from the documented 64-bit layout; every offset and
// size is checked beside its record. 32-bit members use fixed-width types,
// since `long` differs between Windows and Linux.
#pragma once

#include <cstddef>
#include <cstdint>

// The layout is the 64-bit one; on any other target these checks would not hold.
static_assert(sizeof(void*) == 8, "the host's records are declared for 64-bit targets");

// The calling convention of every call between the host and a module. On x64
// Windows __cdecl is the one convention; elsewhere it is the default.
#if defined(_WIN32)
#define VDX_API __cdecl
#else
#define VDX_API
#endif

#define VDX_CHECK(type, member, offset) static_assert(offsetof(type, member) == (offset), #type "::" #member)

// The host's window handle. Windows declares HWND as HWND__*, so this is the
// same type there; elsewhere it is just an opaque pointer.
struct HWND__;
using VDXHWND = HWND__*;

struct VDXFilterModule;
struct VDXFilterFunctions;
struct VDXFilterDefinition;
struct VDXFilterActivation;
struct VDXScriptObject;
class IVDXScriptInterpreter;

// Opaque to the filter; passed on to addFilter.
struct VDXFilterModule {
    VDXFilterModule* next;
    VDXFilterModule* prev;
    void* hInstance;
    void* initProc;
    void* deinitProc;
};
static_assert(sizeof(VDXFilterModule) == 40);
VDX_CHECK(VDXFilterModule, hInstance, 16);
VDX_CHECK(VDXFilterModule, deinitProc, 32);

// The host's services.
struct VDXFilterFunctions {
    VDXFilterDefinition*(VDX_API* addFilter)(VDXFilterModule*, VDXFilterDefinition*, int definitionSize);
    void(VDX_API* removeFilter)(VDXFilterDefinition*);
    bool(VDX_API* isFPUEnabled)();
    bool(VDX_API* isMMXEnabled)();
    void(VDX_API* InitVTables)(void*);
    void(VDX_API* ExceptOutOfMemory)();
    void(VDX_API* Except)(const char* format, ...);
    int32_t(VDX_API* getCPUFlags)();
    int32_t(VDX_API* getHostVersionInfo)(char* buffer, int length);
};
static_assert(sizeof(VDXFilterFunctions) == 72);
VDX_CHECK(VDXFilterFunctions, addFilter, 0);
VDX_CHECK(VDXFilterFunctions, removeFilter, 8);
VDX_CHECK(VDXFilterFunctions, isFPUEnabled, 16);
VDX_CHECK(VDXFilterFunctions, isMMXEnabled, 24);
VDX_CHECK(VDXFilterFunctions, InitVTables, 32);
VDX_CHECK(VDXFilterFunctions, ExceptOutOfMemory, 40);
VDX_CHECK(VDXFilterFunctions, Except, 48);
VDX_CHECK(VDXFilterFunctions, getCPUFlags, 56);
VDX_CHECK(VDXFilterFunctions, getHostVersionInfo, 64);

// The instance callbacks. None of them may let an exception reach the host.
using VDXFilterInitProc = int(VDX_API*)(VDXFilterActivation*, const VDXFilterFunctions*) noexcept;
using VDXFilterDeinitProc = void(VDX_API*)(VDXFilterActivation*, const VDXFilterFunctions*) noexcept;
using VDXFilterRunProc = int(VDX_API*)(const VDXFilterActivation*, const VDXFilterFunctions*) noexcept;
using VDXFilterParamProc = int32_t(VDX_API*)(VDXFilterActivation*, const VDXFilterFunctions*) noexcept;
using VDXFilterConfigProc = int(VDX_API*)(VDXFilterActivation*, const VDXFilterFunctions*, VDXHWND owner) noexcept;
using VDXFilterStringProc = void(VDX_API*)(const VDXFilterActivation*, const VDXFilterFunctions*,
                                           char* buffer) noexcept;
using VDXFilterStartProc = int(VDX_API*)(VDXFilterActivation*, const VDXFilterFunctions*) noexcept;
using VDXFilterEndProc = int(VDX_API*)(VDXFilterActivation*, const VDXFilterFunctions*) noexcept;
using VDXFilterScriptStrProc = bool(VDX_API*)(VDXFilterActivation*, const VDXFilterFunctions*, char* buffer,
                                              int length) noexcept;
using VDXFilterStringProc2 = void(VDX_API*)(const VDXFilterActivation*, const VDXFilterFunctions*, char* buffer,
                                            int length) noexcept;
using VDXFilterUnusedProc = void(VDX_API*)();

// Version 14 of the filter definition.
struct VDXFilterDefinition {
    void* reserved[3];
    const char* name;
    const char* desc;
    const char* maker;
    void* privateData;
    int inst_data_size;
    VDXFilterInitProc initProc;
    VDXFilterDeinitProc deinitProc;
    VDXFilterRunProc runProc;
    VDXFilterParamProc paramProc;
    VDXFilterConfigProc configProc;
    VDXFilterStringProc stringProc;
    VDXFilterStartProc startProc;
    VDXFilterEndProc endProc;
    VDXScriptObject* script_obj;
    VDXFilterScriptStrProc fssProc;
    VDXFilterStringProc2 stringProc2;
    VDXFilterUnusedProc serializeProc;
    VDXFilterUnusedProc deserializeProc;
    VDXFilterUnusedProc copyProc;
    VDXFilterUnusedProc prefetchProc;
    VDXFilterUnusedProc copyProc2;
    VDXFilterUnusedProc prefetchProc2;
    VDXFilterUnusedProc eventProc;
};
constexpr int kVDXFilterInterfaceVersion = 14;
constexpr int kVDXFilterDefinitionSize = 208;
static_assert(sizeof(VDXFilterDefinition) == kVDXFilterDefinitionSize);
VDX_CHECK(VDXFilterDefinition, name, 24);
VDX_CHECK(VDXFilterDefinition, desc, 32);
VDX_CHECK(VDXFilterDefinition, maker, 40);
VDX_CHECK(VDXFilterDefinition, privateData, 48);
VDX_CHECK(VDXFilterDefinition, inst_data_size, 56);
VDX_CHECK(VDXFilterDefinition, initProc, 64);
VDX_CHECK(VDXFilterDefinition, deinitProc, 72);
VDX_CHECK(VDXFilterDefinition, runProc, 80);
VDX_CHECK(VDXFilterDefinition, paramProc, 88);
VDX_CHECK(VDXFilterDefinition, configProc, 96);
VDX_CHECK(VDXFilterDefinition, stringProc, 104);
VDX_CHECK(VDXFilterDefinition, startProc, 112);
VDX_CHECK(VDXFilterDefinition, endProc, 120);
VDX_CHECK(VDXFilterDefinition, script_obj, 128);
VDX_CHECK(VDXFilterDefinition, fssProc, 136);
VDX_CHECK(VDXFilterDefinition, stringProc2, 144);
VDX_CHECK(VDXFilterDefinition, serializeProc, 152);
VDX_CHECK(VDXFilterDefinition, deserializeProc, 160);
VDX_CHECK(VDXFilterDefinition, copyProc, 168);
VDX_CHECK(VDXFilterDefinition, prefetchProc, 176);
VDX_CHECK(VDXFilterDefinition, copyProc2, 184);
VDX_CHECK(VDXFilterDefinition, prefetchProc2, 192);
VDX_CHECK(VDXFilterDefinition, eventProc, 200);

// The pixel format codes this filter handles.
enum VDXPixmapFormat : int32_t {
    kPixFormat_Null = 0,
    kPixFormat_XRGB8888 = 8,        // one plane, bytes B, G, R, X
    kPixFormat_YUV420_Planar = 15,  // planes Y, U, V; chroma halved both ways
};

// The host allocates the two chroma planes of a 4:2:0 frame rounded up:
// (w + 1) / 2 columns by (h + 1) / 2 rows.
constexpr int32_t vdxHalvedChromaExtent(int32_t lumaExtent) { return (lumaExtent + 1) / 2; }

// One frame's planes.
struct VDXPixmap {
    void* data;  // top row of plane 0
    const uint32_t* palette;
    int32_t w;
    int32_t h;
    ptrdiff_t pitch;
    int32_t format;
    void* data2;  // plane 1 (U, Cb)
    ptrdiff_t pitch2;
    void* data3;  // plane 2 (V, Cr)
    ptrdiff_t pitch3;
};

// The same shape, with offsets into a buffer: the negotiated layout.
struct VDXPixmapLayout {
    ptrdiff_t data;
    const uint32_t* palette;
    int32_t w;
    int32_t h;
    ptrdiff_t pitch;
    int32_t format;
    ptrdiff_t data2;
    ptrdiff_t pitch2;
    ptrdiff_t data3;
    ptrdiff_t pitch3;
};

// Both records have this one layout.
#define VDX_CHECK_PIXMAP_SHAPE(type)       \
    static_assert(sizeof(type) == 72);     \
    VDX_CHECK(type, data, 0);              \
    VDX_CHECK(type, palette, 8);           \
    VDX_CHECK(type, w, 16);                \
    VDX_CHECK(type, h, 20);                \
    VDX_CHECK(type, pitch, 24);            \
    VDX_CHECK(type, format, 32);           \
    VDX_CHECK(type, data2, 40);            \
    VDX_CHECK(type, pitch2, 48);           \
    VDX_CHECK(type, data3, 56);            \
    VDX_CHECK(type, pitch3, 64)
VDX_CHECK_PIXMAP_SHAPE(VDXPixmap);
VDX_CHECK_PIXMAP_SHAPE(VDXPixmapLayout);
#undef VDX_CHECK_PIXMAP_SHAPE

// One frame buffer: the legacy bitmap view plus its pixmap.
struct VDXFBitmap {
    void* reserved;
    uint32_t* data;  // XRGB plane 0 at the bottom-most scanline
    uint32_t* palette;
    int32_t depth;   // 32 for XRGB; the filter writes 0 for planar formats
    int32_t w;
    int32_t h;
    ptrdiff_t pitch;  // from one scanline to the next, counted from data
    ptrdiff_t modulo;
    ptrdiff_t size;
    ptrdiff_t offset;
    uint32_t flags;
    void* hdc;
    uint32_t frameRateNumerator;
    uint32_t frameRateDenominator;
    int64_t frameCount;
    VDXPixmapLayout* mpPixmapLayout;  // set during format negotiation
    const VDXPixmap* mpPixmap;        // set for every frame
};
VDX_CHECK(VDXFBitmap, data, 8);
VDX_CHECK(VDXFBitmap, palette, 16);
VDX_CHECK(VDXFBitmap, depth, 24);
VDX_CHECK(VDXFBitmap, w, 28);
VDX_CHECK(VDXFBitmap, h, 32);
VDX_CHECK(VDXFBitmap, pitch, 40);
VDX_CHECK(VDXFBitmap, modulo, 48);
VDX_CHECK(VDXFBitmap, size, 56);
VDX_CHECK(VDXFBitmap, offset, 64);
VDX_CHECK(VDXFBitmap, flags, 72);
VDX_CHECK(VDXFBitmap, hdc, 80);
VDX_CHECK(VDXFBitmap, frameRateNumerator, 88);
VDX_CHECK(VDXFBitmap, frameRateDenominator, 92);
VDX_CHECK(VDXFBitmap, frameCount, 96);
VDX_CHECK(VDXFBitmap, mpPixmapLayout, 104);
VDX_CHECK(VDXFBitmap, mpPixmap, 112);

class IVDXFilterPreview;

// Handed to every instance callback. The host passes dst and src by
// reference; in the ABI they are pointers, and they are declared as such here.
struct VDXFilterActivation {
    const VDXFilterDefinition* filter;
    void* filter_data;  // the instance record
    VDXFBitmap* dst;
    VDXFBitmap* src;
    VDXFBitmap* reserved;
    VDXFBitmap* last;
    uint32_t x1, y1, x2, y2;
    void* pfsi;
    IVDXFilterPreview* ifp;  // may be null
    void* ifp2;
    uint32_t sourceFrameCount;
    void* sourceFrames;
    void* outputFrames;
};
VDX_CHECK(VDXFilterActivation, filter, 0);
VDX_CHECK(VDXFilterActivation, filter_data, 8);
VDX_CHECK(VDXFilterActivation, dst, 16);
VDX_CHECK(VDXFilterActivation, src, 24);
VDX_CHECK(VDXFilterActivation, reserved, 32);
VDX_CHECK(VDXFilterActivation, last, 40);
VDX_CHECK(VDXFilterActivation, x1, 48);
VDX_CHECK(VDXFilterActivation, y2, 60);
VDX_CHECK(VDXFilterActivation, pfsi, 64);
VDX_CHECK(VDXFilterActivation, ifp, 72);
VDX_CHECK(VDXFilterActivation, ifp2, 80);
VDX_CHECK(VDXFilterActivation, sourceFrameCount, 88);
VDX_CHECK(VDXFilterActivation, sourceFrames, 96);
VDX_CHECK(VDXFilterActivation, outputFrames, 104);

// Script values: only the integer is read.
struct VDXScriptValue {
    enum Type : int32_t {
        T_VOID = 0, T_INT = 1, T_PINT = 2, T_STR = 3, T_ARRAY = 4, T_OBJECT = 5,
        T_FNAME = 6, T_FUNCTION = 7, T_VARLV = 8, T_LONG = 9, T_DOUBLE = 10,
    };
    int32_t type;
    void* object;
    union {
        int i;
        int64_t l;
        double d;
        void* p;
    } u;
};
static_assert(sizeof(VDXScriptValue) == 24);
VDX_CHECK(VDXScriptValue, type, 0);
VDX_CHECK(VDXScriptValue, object, 8);
VDX_CHECK(VDXScriptValue, u, 16);

// A function whose signature starts with "0": no result.
using VDXScriptFunctionPtr = void(VDX_API*)(IVDXScriptInterpreter*, void* context, VDXScriptValue* arguments,
                                            int argumentCount) noexcept;

struct VDXScriptFunctionDef {
    VDXScriptFunctionPtr func_ptr;
    const char* name;
    const char* arg_list;
};
static_assert(sizeof(VDXScriptFunctionDef) == 24);
VDX_CHECK(VDXScriptFunctionDef, func_ptr, 0);
VDX_CHECK(VDXScriptFunctionDef, name, 8);
VDX_CHECK(VDXScriptFunctionDef, arg_list, 16);

struct VDXScriptObject {
    void* reserved;
    const VDXScriptFunctionDef* func_list;
    void* reserved2;
};
static_assert(sizeof(VDXScriptObject) == 24);
VDX_CHECK(VDXScriptObject, reserved, 0);
VDX_CHECK(VDXScriptObject, func_list, 8);
VDX_CHECK(VDXScriptObject, reserved2, 16);

using VDXFilterPreviewButtonCallback = void(VDX_API*)(bool enabled, void* data);
using VDXFilterPreviewSampleCallback = void(VDX_API*)(VDXFBitmap*, int32_t frame, int32_t frameCount, void* data);

// The host's preview window. Slots in vtable order; the filter calls
// InitButton, Toggle and RedoFrame only. No destructor, as the host declares it.
class IVDXFilterPreview {
public:
    virtual void VDX_API SetButtonCallback(VDXFilterPreviewButtonCallback, void*) = 0;
    virtual void VDX_API SetSampleCallback(VDXFilterPreviewSampleCallback, void*) = 0;
    virtual bool VDX_API isPreviewEnabled() = 0;
    virtual void VDX_API Toggle(VDXHWND) = 0;
    virtual void VDX_API Display(VDXHWND, bool) = 0;
    virtual void VDX_API RedoFrame() = 0;
    virtual void VDX_API RedoSystem() = 0;
    virtual void VDX_API UndoSystem() = 0;
    virtual void VDX_API InitButton(VDXHWND) = 0;
    virtual void VDX_API Close() = 0;
    virtual bool VDX_API SampleCurrentFrame() = 0;
    virtual int32_t VDX_API SampleFrames() = 0;
};

// Entry points the host looks up by these exact names.
using VDXFilterModuleInitProc = int(VDX_API*)(VDXFilterModule*, const VDXFilterFunctions*, int& version,
                                              int& compatibleVersion);
using VDXFilterModuleDeinitProc = void(VDX_API*)(VDXFilterModule*, const VDXFilterFunctions*);

#undef VDX_CHECK
