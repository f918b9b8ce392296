// Replaces the global operator new (all its forms) with one that counts per
// thread and takes its memory from malloc. Linked into test binaries only.
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {
// The count lives per thread, so allocations made on other threads never change the value the
// calling thread reads.
thread_local std::uint64_t tAllocations = 0;

void *Allocate(std::size_t size)
{
    ++tAllocations;
    // A size of zero asks malloc for one byte, so a null that malloc(0) may return is never taken
    // for failure.
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void *AllocateAligned(std::size_t size, std::align_val_t align)
{
    ++tAllocations;
    const std::size_t a = static_cast<std::size_t>(align);
    // aligned_alloc is given a size rounded up to a multiple of the alignment: size 10 at
    // alignment 16 gives (10 + 15) / 16 * 16 = 16.
    if (void *p = std::aligned_alloc(a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
} // namespace

// Deletes never lower this count; it only grows.
std::uint64_t hg::test::ThreadAllocations()
{
    return tAllocations;
}

void *operator new(std::size_t size)
{
    return Allocate(size);
}
void *operator new[](std::size_t size)
{
    return Allocate(size);
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    // Goes through Allocate so the request is counted once, and bad_alloc becomes a null return.
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void *operator new[](std::size_t size, const std::nothrow_t &t) noexcept
{
    return operator new(size, t);
}
void *operator new(std::size_t size, std::align_val_t a)
{
    return AllocateAligned(size, a);
}
void *operator new[](std::size_t size, std::align_val_t a)
{
    return AllocateAligned(size, a);
}
// Each delete form calls free, whatever size or alignment it is passed.
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete[](void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}
// Memory from aligned_alloc is released with free as well.
void operator delete(void *p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
