// A value handed from the threads that change settings to the video thread,
// wait-free on both sides: the video thread takes the newest value at the
// start of a frame without ever waiting, and a writer never waits for a
// frame pass.
//
// Three slots: the writer fills its own slot and swaps it into the middle in
// one atomic exchange, which also marks the middle fresh; the reader swaps a
// fresh middle with its own slot. At any moment each slot belongs to exactly
// one side, so the slots themselves need no atomics; the exchanges order the
// writes of a slot before its reads. Writers must not run at once (the caller
// serialises them); there is one reader.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

namespace lumaglide::obs {

template <class T>
class Handover {
    static_assert(std::is_trivially_copyable<T>::value, "a slot is copied as a whole");

public:
    explicit Handover(const T& initial) : slots_{initial, initial, initial} {}

    // The writer's side: `value` becomes the newest.
    void publish(const T& value) {
        slots_[writing_] = value;
        writing_ = middle_.exchange(static_cast<uint8_t>(writing_ | fresh), std::memory_order_acq_rel) & slotBits;
    }

    // The reader's side: the newest value, if one was published since the
    // last take; false leaves `value` alone.
    bool take(T& value) {
        if ((middle_.load(std::memory_order_relaxed) & fresh) == 0) return false;
        reading_ = middle_.exchange(reading_, std::memory_order_acq_rel) & slotBits;
        value = slots_[reading_];
        return true;
    }

private:
    static constexpr uint8_t slotBits = 3, fresh = 4;
    T slots_[3];
    uint8_t writing_ = 0;              // the writer's slot
    uint8_t reading_ = 2;              // the reader's slot
    std::atomic<uint8_t> middle_{1};   // the slot between them, and whether it is fresh
};

}  // namespace lumaglide::obs
