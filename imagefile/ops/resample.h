#pragma once
// Resizing a holder's image.

#include <cstddef>

#include "imagefile/raster.h"

namespace gw {

enum class ResampleFilter {
    rfNone,
    rfTriangle,
    rfHermite,
    rfBell,
    rfBSpline,
    rfLanczos3,
    rfMitchell,
    rfNearest,
    rfLinear,
    rfFastLinear,
    rfBilinear,
    rfBicubic,
    rfProjectBW,
    rfProjectWB
};

struct ResampleOptions {
    // Threads for the horizontal pass of the kernel filters; 0 = one per processor. The result
    // does not depend on it.
    int Threads = 0;
    // Largest intermediate image the kernel filters keep at once; wider results are done in
    // column tiles (at least 16 columns each). The result does not depend on it.
    std::size_t MaxIntermediateBytes = std::size_t{64} << 20;
    // Colour is weighted by alpha while it is resampled and divided by it again afterwards, so
    // transparent pixels lend no colour to their neighbours. Without an alpha plane, or for a
    // single source pixel, nothing changes. Weighting rounds to the nearest (c·a + 127) / 255,
    // the division to min(255, (c·255 + a/2) / a), and alpha 0 gives black.
    bool Premultiplied = false;
    // With Premultiplied: the ie24RGB source's colour is already weighted (by WeightByAlpha),
    // which saves weighting it again for every size made from one image. The unweighted image
    // is still the one to pass when the size stays the same.
    bool SourceWeighted = false;
};

// The image as ie24RGB with its colour weighted by its alpha, as Premultiplied resampling
// weighs it.
RasterImage WeightByAlpha(const RasterImage& image);

// Replaces the holder's image by a width × height version (both >= 1). Does nothing when the
// image is empty or already has that size. The selection is dropped with the old image.
void ResampleImage(ImageHolder& holder, int width, int height, ResampleFilter filter);
void ResampleImage(ImageHolder& holder, int width, int height, ResampleFilter filter,
                   const ResampleOptions& options);

// The resampled image (alpha plane resampled alongside), an unchanged copy when the size is the
// same, or an empty image when the source is empty or the new size is not allowed. ie1g stays ie1g
// for rfNone, rfProjectBW and rfProjectWB; every other result is ie24RGB.
RasterImage ResampleRaster(const RasterImage& source, int width, int height, ResampleFilter filter,
                           const ResampleOptions& options = {});

}  // namespace gw
