/*
 * Connects the icon and cursor readers and the icon writer to the format codec table. Probing,
 * reading and header info wrap the raw bytes in a ByteReader and hand them to the icon library's
 * stream functions. Writing encodes the one holder as a single-image icon file.
 */
#include "imagefile/formats/codec.h"
#include "imagefile/ico/reader.h"
#include "imagefile/ico/writer.h"

namespace gw {
namespace {

bool ProbeIco(std::span<const std::uint8_t> data) {
    return IsIconStream(ByteReader(data));
}

ImageError ReadIco(ImageHolder& holder, std::span<const std::uint8_t> data, const ReadOptions&) {
    ByteReader stream(data);
    return LoadImageStream(holder, stream);
}

ImageError WriteIco(ImageHolder& holder, std::vector<std::uint8_t>& out) {
    // An empty picture is refused before the encoder is called.
    if (holder.Image.Empty()) return ImageError::CannotEncode;
    // The span covers only this holder, so the written file holds exactly one image.
    EncodeIconFile(std::span<ImageHolder>(&holder, 1), 0, out);
    return ImageError::None;
}

bool ProbeCur(std::span<const std::uint8_t> data) {
    return IsCursorStream(ByteReader(data));
}

ImageError ReadCur(ImageHolder& holder, std::span<const std::uint8_t> data, const ReadOptions&) {
    ByteReader stream(data);
    return LoadCursorStream(holder, stream);
}

// The first image's header (see ReadIconInfo); the directory gives the count.
ImageError InfoContainer(std::span<const std::uint8_t> data, ImageInfo& info,
                         ImageError (*describe)(const ByteReader&, ImageInfo&)) {
    // describe fills every field from the first image. Only the image count is then read again, as
    // the 16-bit little-endian word that follows the first four bytes of the directory.
    if (const ImageError e = describe(ByteReader(data), info); e != ImageError::None) return e;
    ByteReader r(data);
    r.skip(4);
    const std::uint16_t count = r.u16le();
    // A bitmap file in an icon's place is one image.
    if (r.ok() && count > 0 && !(data[0] == 'B' && data[1] == 'M')) info.ImageCount = count;
    // If the directory cannot be read or counts zero, the count set by describe stays.
    return ImageError::None;
}

ImageError InfoIco(std::span<const std::uint8_t> data, ImageInfo& info) {
    return InfoContainer(data, info, ReadIconInfo);
}

ImageError InfoCur(std::span<const std::uint8_t> data, ImageInfo& info) {
    return InfoContainer(data, info, ReadCursorInfo);
}

}  // namespace

const FormatCodec kIcoCodec{ProbeIco, ReadIco, WriteIco, InfoIco};
// Cursors have no writer here, so that slot is null.
const FormatCodec kCurCodec{ProbeCur, ReadCur, nullptr, InfoCur};

}  // namespace gw
