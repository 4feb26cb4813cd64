#pragma once
// Large buffers (decoded pictures, whole files) touched once from end to end: backed by huge
// pages where the system offers them, so filling them costs a fault per 2 MiB instead of one
// per 4 KiB page. A hint only: where it is refused nothing changes.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gw {

// Asks for huge pages for a large buffer that is not touched yet.
void AdviseBigBuffer(void* data, std::size_t size);
// Resizes the vector to `size` zero bytes, asking for huge pages first when it is large.
void ResizeBigBuffer(std::vector<std::uint8_t>& buffer, std::size_t size);

}  // namespace gw
