/*
 * Writes a linear DNG into memory with libtiff. MemoryTiff and the callbacks after it let
 * TIFFClientOpen read, write and seek a growing byte vector in place of a file. LinearDng sets the
 * DNG tags and a 16-bit three-sample raw image, red on the left and blue on the right. When a
 * preview width is given, an 8-bit green preview is written as the first directory and the raw
 * image goes into its single sub-directory. Closing the TIFF flushes everything into the vector
 * that is returned.
 */
#include "support/dng_builder.h"

#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace gw::test {
namespace {

// ---- a TIFF written with libtiff into memory ----

struct MemoryTiff {
    std::vector<std::uint8_t> bytes;
    // May lie past the end after a seek: a read there returns nothing and a write grows the
    // vector.
    toff_t pos = 0;
};

tsize_t TiffRead(thandle_t h, tdata_t buf, tsize_t n) {
    auto* m = static_cast<MemoryTiff*>(h);
    // With 10 bytes, pos 7 and n 8, the read copies min(8, 3) = 3 bytes; at or past the end it
    // copies 0.
    const std::size_t k =
        m->pos >= m->bytes.size() ? 0 : std::min<std::size_t>(n, m->bytes.size() - m->pos);
    if (k) std::memcpy(buf, m->bytes.data() + m->pos, k);
    m->pos += k;
    return static_cast<tsize_t>(k);
}
tsize_t TiffWrite(thandle_t h, tdata_t buf, tsize_t n) {
    auto* m = static_cast<MemoryTiff*>(h);
    // Writing past the end resizes first, and the resize fills any gap left by a seek with zeros.
    if (m->bytes.size() < m->pos + n) m->bytes.resize(m->pos + n);
    std::memcpy(m->bytes.data() + m->pos, buf, n);
    m->pos += n;
    return n;
}
toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<MemoryTiff*>(h);
    m->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? m->pos + off : m->bytes.size() + off;
    return m->pos;
}
// Nothing to release: the bytes belong to the MemoryTiff the caller owns.
int TiffClose(thandle_t) {
    return 0;
}
toff_t TiffSize(thandle_t h) {
    return static_cast<MemoryTiff*>(h)->bytes.size();
}
// Returning 0 declines memory mapping, so libtiff goes through the read and seek callbacks.
int TiffMap(thandle_t, tdata_t*, toff_t*) {
    return 0;
}
void TiffUnmap(thandle_t, tdata_t, toff_t) {}

}  // namespace

std::vector<std::uint8_t> LinearDng(int w, int h, int previewWidth, int previewHeight) {
    MemoryTiff m;
    // m must outlive tif, because every callback reaches the bytes through it until TIFFClose.
    TIFF* tif = TIFFClientOpen("dng", "w", &m, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize,
                               TiffMap, TiffUnmap);
    EXPECT_NE(tif, nullptr);
    static const std::uint8_t kVersion[4] = {1, 4, 0, 0};
    static const std::uint8_t kBackward[4] = {1, 1, 0, 0};
    // XYZ to linear sRGB: the camera sees sRGB primaries.
    static const float kColorMatrix[9] = {3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f,
                                          0.0415f, 0.0557f,  -0.2040f, 1.0570f};
    // An as-shot neutral of 1, 1, 1 applies no white-balance scaling.
    static const float kNeutral[3] = {1, 1, 1};
    auto common = [&](int width, int height, int bits) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // One strip holds the whole image, so each scanline is written in order with sample plane
        // 0.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    };
    auto dngTags = [&] {
        TIFFSetField(tif, TIFFTAG_MAKE, "Glyphwright");
        TIFFSetField(tif, TIFFTAG_MODEL, "Test Camera");
        TIFFSetField(tif, TIFFTAG_DNGVERSION, kVersion);
        TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, kBackward);
        TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Glyphwright Test Camera");
        TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, kColorMatrix);
        TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, kNeutral);
        TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
    };
    auto rawImage = [&] {
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
        common(w, h, 16);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 34892);  // linear raw
        std::vector<std::uint16_t> row(static_cast<std::size_t>(w) * 3);
        for (int x = 0; x < w; ++x) {
            // With w = 5, columns 0 and 1 are red and columns 2 to 4 are blue.
            const bool left = x < w / 2;
            row[3 * x] = left ? 50000 : 1500;
            row[3 * x + 1] = 1500;
            row[3 * x + 2] = left ? 1500 : 50000;
        }
        // Every row is the same buffer, written top to bottom.
        for (int y = 0; y < h; ++y) TIFFWriteScanline(tif, row.data(), y, 0);
    };
    if (previewWidth > 0) {
        // Marks the first directory as a reduced-resolution image, the preview.
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
        common(previewWidth, previewHeight, 8);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        dngTags();
        toff_t subIfd = 0;
        // A single placeholder offset declares one sub-directory; libtiff fills in its real offset
        // when the next directory is written.
        TIFFSetField(tif, TIFFTAG_SUBIFD, 1, &subIfd);
        std::vector<std::uint8_t> row(static_cast<std::size_t>(previewWidth) * 3);
        // Only the green sample is set to 200; red and blue stay 0 from the vector's
        // initialisation.
        for (int x = 0; x < previewWidth; ++x) row[3 * x + 1] = 200;
        for (int y = 0; y < previewHeight; ++y) TIFFWriteScanline(tif, row.data(), y, 0);
        // Ends the preview directory; the fields rawImage sets next begin the sub-directory.
        TIFFWriteDirectory(tif);
        rawImage();
    } else {
        // Without a preview, the DNG tags and the raw image share the single directory.
        dngTags();
        rawImage();
    }
    // TIFFClose writes the last directory, so m.bytes is complete only after it.
    TIFFClose(tif);
    return m.bytes;
}

}  // namespace gw::test
