/*
 * Replaces the program's global operator new and delete so that requests made through them add to
 * one shared counter, which so_far() reads back. Memory comes from malloc, or from the platform's
 * aligned allocator for over-aligned types, and goes back the matching way.
 */
#include "allocation_count.h"

#include <atomic>
#include <cstdlib>
#include <new>
#if defined(_WIN32)
#include <malloc.h>
#endif

namespace {

// Counts requests, not live blocks: delete never lowers it, and a failed request stays counted.
std::atomic<uint64_t> allocations{0};

void* aligned_block(std::size_t size, std::size_t align) {
#if defined(_WIN32)
    return _aligned_malloc(size == 0 ? align : size, align);
#else
    // aligned_alloc takes whole multiples of the alignment only.
    const std::size_t rounded = (size + align - 1) / align * align;
    // Size 20 with align 16 gives 32; size 0 rounds to 0 and takes one alignment unit instead.
    return std::aligned_alloc(align, rounded == 0 ? align : rounded);
#endif
}

// Blocks from _aligned_malloc must not reach free, so aligned deletes come here.
void free_aligned_block(void* p) {
#if defined(_WIN32)
    _aligned_free(p);
#else
    std::free(p);
#endif
}

}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would pass for failure here.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    // The scalar form counts, so an array adds one, not two.
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = aligned_block(size, static_cast<std::size_t>(alignment))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return operator new(size, alignment);
}
void operator delete(void* p, std::align_val_t) noexcept {
    free_aligned_block(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    free_aligned_block(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    free_aligned_block(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    free_aligned_block(p);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace allocation_count {

// The difference of two readings includes other threads' requests.
uint64_t so_far() {
    return allocations.load(std::memory_order_relaxed);
}

}  // namespace allocation_count
