#include "base/bigbuffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace gw {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below a few huge pages the hint saves little.
constexpr std::size_t kWorthIt = 4 * kHugePage;

}  // namespace

void AdviseBigBuffer(void* data, std::size_t size) {
    if (size < kWorthIt) return;
    // Only whole huge pages inside the allocation.
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (start + size) & ~(kHugePage - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void ResizeBigBuffer(std::vector<std::uint8_t>& buffer, std::size_t size) {
    if (size >= kWorthIt && buffer.capacity() < size) {
        buffer.reserve(size);
        AdviseBigBuffer(buffer.data(), size);
    }
    buffer.resize(size);
}

}  // namespace gw
