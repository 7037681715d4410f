// Memory for a picture's pixel words.
//
// A 4K picture is 33 MB. Fresh from the system, every 4 KiB page of it
// costs a fault on first touch, which on virtual machines is most of what
// a load or a New takes; large blocks therefore ask for 2 MiB pages where
// the system gives them on request (transparent huge pages in "madvise"
// mode). And a container of pixel words grown without a value (resize)
// leaves the words unset: whoever grows it writes every word, so clearing
// them first would be a second pass over the whole picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

// Throw std::bad_alloc when there is no memory.
void* AllocatePixelMemory(std::size_t bytes);
void FreePixelMemory(void* block) noexcept;

template <class T>
class TPixelAllocator {
public:
  using value_type = T;

  TPixelAllocator() = default;
  template <class U>
  TPixelAllocator(const TPixelAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(AllocatePixelMemory(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t) noexcept { FreePixelMemory(p); }

  // Growing without a value leaves the words as they are.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <class U>
  bool operator==(const TPixelAllocator<U>&) const noexcept {
    return true;
  }
};

// Pixel words 0xFFRRGGBB, top row first.
using TPixelWords = std::vector<std::uint32_t, TPixelAllocator<std::uint32_t>>;
