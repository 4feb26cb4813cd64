#pragma once
// Camera raw files (DNG) written with libtiff for the tests.

#include <cstdint>
#include <vector>

namespace gw::test {

// Linear (demosaiced) 16-bit DNG: the left half red, the right half blue. With a preview, the
// first directory holds an 8-bit RGB preview of previewWidth × previewHeight (green) and the
// raw image sits in a sub-directory, as cameras write them.
std::vector<std::uint8_t> LinearDng(int w, int h, int previewWidth = 0, int previewHeight = 0);

}  // namespace gw::test
