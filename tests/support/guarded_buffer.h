// A buffer whose last byte lies just before a page that cannot be read or
// written (and whose pages start after another such page), so that a kernel
// reading or writing past the end of the last row faults at once, in every
// build, where a heap allocation would hide it in its slack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace lumaglide::test {

class GuardedBuffer {
public:
    // `size` bytes, every one set to `fill`.
    GuardedBuffer(size_t size, uint8_t fill) : size_(size) {
        const size_t page = pageSize();
        const size_t pages = (size + page - 1) / page;
        mapped_ = (pages + 2) * page;
#ifdef _WIN32
        base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, mapped_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old;
        if (!base_ || !VirtualProtect(base_, page, PAGE_NOACCESS, &old) ||
            !VirtualProtect(base_ + (pages + 1) * page, page, PAGE_NOACCESS, &old))
            std::abort();
#else
        void* p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) std::abort();
        base_ = static_cast<uint8_t*>(p);
        if (mprotect(base_, page, PROT_NONE) != 0 || mprotect(base_ + (pages + 1) * page, page, PROT_NONE) != 0)
            std::abort();
#endif
        data_ = base_ + (pages + 1) * page - size;
        std::memset(data_, fill, size);
    }
    ~GuardedBuffer() {
#ifdef _WIN32
        VirtualFree(base_, 0, MEM_RELEASE);
#else
        munmap(base_, mapped_);
#endif
    }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool operator==(const GuardedBuffer& o) const { return size_ == o.size_ && std::memcmp(data_, o.data_, size_) == 0; }

private:
    static size_t pageSize() {
#ifdef _WIN32
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return info.dwPageSize;
#else
        return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
    }

    size_t size_, mapped_;
    uint8_t* base_;
    uint8_t* data_;
};

}  // namespace lumaglide::test
