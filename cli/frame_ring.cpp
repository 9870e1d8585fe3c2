/*
 * Passes slots between one producer and one consumer by two running counts: their difference is
 * the number of filled slots, and each count modulo the ring's size picks a slot. A begin call
 * waits and hands out a slot; the matching end call moves the count and wakes the other side. The
 * mutex guards the counts and the closed flag, not a slot's contents, so a slot must not be
 * touched after its end call.
 */
#include "cli/frame_ring.h"

namespace lumaglide::cli {

FrameRing::FrameRing(size_t slots, int32_t format, const hostside::HostFrame::Layout& layout, int32_t width,
                     int32_t height, size_t headerBytes, size_t rowBytes)
    : format_(format), layout_(layout), width_(width), height_(height), headerBytes_(headerBytes), rowBytes_(rowBytes), slots_(slots) {}

FrameSlot* FrameRing::beginPut() {
    std::unique_lock<std::mutex> lock(mutex_);
    // With 2 slots, put_ 5 and taken_ 3 mean a full ring: the producer waits until endTake makes
    // taken_ 4, or until the ring closes.
    changed_.wait(lock, [&] { return closed_ || put_ - taken_ < slots_.size(); });
    if (closed_) return nullptr;
    std::unique_ptr<FrameSlot>& slot = slots_[put_ % slots_.size()];
    lock.unlock();
    // Only the producer touches a slot that is not yet put.
    if (!slot) {
        // Packed frames: the streams read into them and write from them directly.
        slot.reset(new FrameSlot{
            hostside::HostFrame(format_, layout_, width_, height_, hostside::HostFrame::RowOrder::TopDown, 0), {}, {}});
        slot->header.reserve(headerBytes_);
        slot->statsRow.reserve(rowBytes_);
    }
    return slot.get();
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
    return taken_ < put_ ? slots_[taken_ % slots_.size()].get() : nullptr;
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
