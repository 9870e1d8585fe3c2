#include "cli/frame_ring.h"

namespace lumaglide::cli {

FrameRing::FrameRing(size_t slots, int32_t format, int32_t width, int32_t height, size_t headerBytes,
                     size_t rowBytes) {
    slots_.reserve(slots);
    for (size_t i = 0; i < slots; ++i) {
        // Packed frames: the streams read into them and write from them directly.
        slots_.push_back({hostside::HostFrame(format, width, height, hostside::HostFrame::RowOrder::TopDown, 0), {}, {}});
        slots_.back().header.reserve(headerBytes);
        slots_.back().statsRow.reserve(rowBytes);
    }
}

FrameSlot* FrameRing::beginPut() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || put_ - taken_ < slots_.size(); });
    return closed_ ? nullptr : &slots_[put_ % slots_.size()];
}

void FrameRing::endPut() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++put_;
    }
    changed_.notify_all();
}

FrameSlot* FrameRing::beginTake() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || taken_ < put_; });
    return taken_ < put_ ? &slots_[taken_ % slots_.size()] : nullptr;
}

void FrameRing::endTake() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++taken_;
    }
    changed_.notify_all();
}

void FrameRing::close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

}  // namespace lumaglide::cli
