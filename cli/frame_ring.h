// A fixed ring of frame slots handed from one thread to another, in order:
// the command line reads frames ahead on one thread and writes finished ones
// on another while the filter runs on the main thread, as the host does, one
// frame after the other. A slot is made the first time it is put, so that a
// run holds only the frames that have come; nothing is allocated after that.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hostside/host_side.h"

namespace lumaglide::cli {

// One frame, the Y4M header line it came with and, once filtered, its row of
// the stats file.
struct FrameSlot {
    hostside::HostFrame frame;
    std::string header;
    std::string statsRow;
};

class FrameRing {
public:
    // Up to `slots` packed frames of the format and size, with room for a
    // header line of `headerBytes` and a stats row of `rowBytes`.
    FrameRing(size_t slots, int32_t format, const hostside::HostFrame::Layout& layout, int32_t width, int32_t height,
              size_t headerBytes, size_t rowBytes);

    // The producer's next slot, once it is free, made when it is first
    // needed (std::bad_alloc when memory runs out); null once the ring is
    // closed.
    FrameSlot* beginPut();
    // The slot from beginPut is filled.
    void endPut();
    // The consumer's next filled slot; null once the ring is closed and every
    // filled slot has been taken.
    FrameSlot* beginTake();
    // The slot from beginTake is free again.
    void endTake();
    // No more slots are put: the producer's beginPut and, after the filled
    // slots, the consumer's beginTake return null. Either side may close.
    void close();

private:
    const int32_t format_;
    const hostside::HostFrame::Layout layout_;
    const int32_t width_, height_;
    const size_t headerBytes_, rowBytes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<FrameSlot>> slots_;  // made by the producer, before it puts them
    uint64_t put_ = 0, taken_ = 0;  // slots filled and taken so far
    bool closed_ = false;
};

}  // namespace lumaglide::cli
