// Every allocation the module makes goes through this one seam: 16-byte aligned blocks from the
// standard allocator, null on failure (nothing is thrown), released by their owner on every path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace fennrake {

// A block of at least `bytes` bytes aligned to 16, or null when memory ran out. Sanitizer
// builds (FENNRAKE_SANITIZED) take exactly `bytes`, so that any overrun is reported.
void* allocateBlock(size_t bytes);
void releaseBlock(void* block);

// An owned array of trivially copyable elements, left uninitialised unless `zeroed` is asked.
// Empty (and false) when the allocation failed.
template <typename T>
class OwnedArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    static_assert(alignof(T) <= 16);

  public:
    OwnedArray() = default;
    static OwnedArray allocate(size_t count, bool zeroed = false) {
        OwnedArray array;
        if (count > SIZE_MAX / sizeof(T)) {
            return array;
        }
        void* block = allocateBlock(count * sizeof(T) == 0 ? 1 : count * sizeof(T));
        if (block == nullptr) {
            return array;
        }
        array.data_ = static_cast<T*>(block);
        array.count_ = count;
        if (zeroed) {
            for (size_t i = 0; i < count; ++i) {
                ::new (static_cast<void*>(array.data_ + i)) T{};
            }
        }
        return array;
    }

    OwnedArray(OwnedArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), count_(std::exchange(other.count_, 0)) {}
    OwnedArray& operator=(OwnedArray&& other) noexcept {
        if (this != &other) {
            reset();
            data_ = std::exchange(other.data_, nullptr);
            count_ = std::exchange(other.count_, 0);
        }
        return *this;
    }
    OwnedArray(const OwnedArray&) = delete;
    OwnedArray& operator=(const OwnedArray&) = delete;
    ~OwnedArray() { reset(); }

    void reset() {
        releaseBlock(data_);
        data_ = nullptr;
        count_ = 0;
    }

    explicit operator bool() const { return data_ != nullptr; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    size_t size() const { return count_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + count_; }

  private:
    T* data_ = nullptr;
    size_t count_ = 0;
};

}  // namespace fennrake
