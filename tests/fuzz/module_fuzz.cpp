// Fuzz target: the filter module through its exports, driven as a host
// drives it: a zero-filled instance, a Config call with any int32 arguments
// in any count, the text callbacks with buffers of any length, format
// negotiation, start, frames of either format and row order with any bytes,
// byte copies of the instance record carried on, and end. Beyond what the
// sanitizers see, a callback may write neither past a text buffer's length
// nor into the padding of a frame's rows.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostside/host_side.h"
#include "fuzz/fuzz_check.h"

using namespace lumaglide;

namespace {

using lumaglide::test::check;

hostside::FilterModule& module() {
    static std::unique_ptr<hostside::FilterModule> m = [] {
        std::string error;
        auto loaded = hostside::FilterModule::load(hostside::defaultModulePath(), error);
        if (!loaded) std::fprintf(stderr, "module_fuzz: %s\n", error.c_str());
        check(loaded != nullptr, "the module does not load");
        return loaded;
    }();
    return *m;
}

// Calls a text callback on a buffer of exactly `length` bytes (one guard
// byte when the length is 0 or less, which must stay untouched).
template <typename Call>
void checkText(int length, Call call, const char* what) {
    const size_t bytes = length > 0 ? static_cast<size_t>(length) : 1;
    std::unique_ptr<char[]> buffer(new char[bytes]);
    std::memset(buffer.get(), 0x5A, bytes);
    call(buffer.get(), length);
    if (length <= 0)
        check(buffer[0] == 0x5A, what);
    else
        check(std::memchr(buffer.get(), 0, bytes) != nullptr, what);
}

void checkTexts(hostside::FilterInstanceHost& inst, FuzzedDataProvider& p) {
    const VDXFilterDefinition& d = module().definition();
    const VDXFilterFunctions& ff = module().functions();
    const int length = p.ConsumeIntegralInRange<int>(-8, 300);
    checkText(length, [&](char* b, int n) { d.fssProc(&inst.activation(), &ff, b, n); },
              "fssProc wrote beyond its length or left no terminator");
    checkText(length, [&](char* b, int n) { d.stringProc2(&inst.activation(), &ff, b, n); },
              "stringProc2 wrote beyond its length or left no terminator");
}

void fill(hostside::HostFrame& f, FuzzedDataProvider& p) {
    for (int pl = 0; pl < f.planes(); ++pl)
        for (int32_t y = 0; y < f.rows(pl); ++y) {
            const std::vector<uint8_t> bytes = p.ConsumeBytes<uint8_t>(static_cast<size_t>(f.rowBytes(pl)));
            if (!bytes.empty()) std::memcpy(f.row(pl, y), bytes.data(), bytes.size());
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider p(data, size);
    std::optional<hostside::FilterInstanceHost> inst;
    inst.emplace(module());

    if (p.ConsumeBool()) {
        std::vector<int> arguments(p.ConsumeIntegralInRange<size_t>(0, 12));
        for (int& a : arguments) a = p.ConsumeIntegral<int32_t>();
        check(inst->callScript("Config", arguments), "no Config script function");
    }
    checkTexts(*inst, p);

    const int32_t format = p.ConsumeBool() ? kPixFormat_XRGB8888 : kPixFormat_YUV420_Planar;
    const int32_t width = p.ConsumeIntegralInRange<int32_t>(1, 48), height = p.ConsumeIntegralInRange<int32_t>(1, 48);
    check(inst->negotiate(format, width, height) >= 0, "a format refused");
    check(inst->start() == 0, "startProc failed");
    for (int frames = p.ConsumeIntegralInRange<int>(1, 6); frames > 0 && p.remaining_bytes() > 0; --frames) {
        if (p.ConsumeBool()) {
            // The host copies the record byte for byte and carries on with the copy.
            hostside::FilterInstanceHost copy(*inst);
            inst.emplace(copy);
            check(inst->negotiate(format, width, height) >= 0, "a format refused after a copy");
            check(inst->start() == 0, "startProc failed after a copy");
        }
        using RowOrder = hostside::HostFrame::RowOrder;
        auto order = [&] { return p.ConsumeBool() ? RowOrder::BottomUp : RowOrder::TopDown; };
        hostside::HostFrame source(format, width, height, order());
        hostside::HostFrame destination(format, width, height, order(), -1, 0x5A);
        fill(source, p);
        check(inst->run(source, destination) == 0, "runProc failed");
        check(destination.paddingIntact(), "a write beyond a row");
        checkTexts(*inst, p);
    }
    check(inst->end() == 0, "endProc failed");
    return 0;
}
