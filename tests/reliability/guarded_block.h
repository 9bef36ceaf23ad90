// Memory that ends at an unreadable page: a read one byte past the block faults at once, in
// every build, not only under the sanitizers. For lists a host hands out that must not be
// read past their end.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace reliability {

class GuardedBlock {
  public:
    // `size` bytes (at most one page) placed so that the byte after the last one is the first
    // byte of a page that can be neither read nor written.
    explicit GuardedBlock(size_t size) {
#ifdef _WIN32
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        page_ = info.dwPageSize;
        base_ = static_cast<unsigned char*>(
            VirtualAlloc(nullptr, 2 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        if (base_ != nullptr) {
            VirtualProtect(base_ + page_, page_, PAGE_NOACCESS, &old);
        }
#else
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void* mapped =
            mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = mapped == MAP_FAILED ? nullptr : static_cast<unsigned char*>(mapped);
        if (base_ != nullptr) {
            mprotect(base_ + page_, page_, PROT_NONE);
        }
#endif
        if (base_ != nullptr && size <= page_) {
            data_ = base_ + page_ - size;
        }
    }
    ~GuardedBlock() {
        if (base_ == nullptr) {
            return;
        }
#ifdef _WIN32
        VirtualFree(base_, 0, MEM_RELEASE);
#else
        munmap(base_, 2 * page_);
#endif
    }
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;

    // Null when the memory could not be had.
    void* data() const {
        return data_;
    }

  private:
    unsigned char* base_ = nullptr;
    unsigned char* data_ = nullptr;
    size_t page_ = 0;
};

}  // namespace reliability
