/*
 * Keeps one table of image formats and routes detection, lookup, reading and writing through it.
 * Each row holds a codec, an optional quick signature, a detection step with its probe, and a
 * writer group. Content detection first tries every signature in table order, then the probes in
 * step order. Lookups by extension or type use the registry, which is the table without its
 * unlisted rows. Both vectors are built once, on first use, in function-local statics. Readers of
 * library-backed formats, and their header readers, run through ReadIsolated or ComputeIsolated.
 */
#include "imagefile/formats/registry.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/fileio.h"
#include "base/paths.h"
#include "imagefile/formats/postscript.h"
#ifdef GW_HAVE_DCMTK
#include "imagefile/formats/dicom.h"
#endif
#ifdef GW_HAVE_OPENJPEG
#include "imagefile/formats/jp2.h"
#endif
#ifdef GW_HAVE_LIBRAW
#include "imagefile/formats/raw.h"
#endif
#ifdef GW_HAVE_JXRLIB
#include "imagefile/formats/hdphoto.h"
#endif
#include "imagefile/isolate.h"

namespace gw {
namespace {

// The codecs of optional libraries; a build without one keeps the format's row without a codec,
// like the formats that have no reader: not recognised from content, and not read.
#ifdef GW_HAVE_DCMTK
constexpr const FormatCodec* kDicom = &kDicomCodec;
#else
// With a null codec the DICOM row gets no probe filled in by BuildFormatTable, so DetectionOrder
// drops it, and ReadWithCodec answers NoReader for it.
constexpr const FormatCodec* kDicom = nullptr;
#endif
#ifdef GW_HAVE_OPENJPEG
constexpr const FormatCodec* kJp2 = &kJp2Codec;
constexpr const FormatCodec* kJ2k = &kJ2kCodec;
#else
constexpr const FormatCodec* kJp2 = nullptr;
constexpr const FormatCodec* kJ2k = nullptr;
#endif
#ifdef GW_HAVE_LIBRAW
constexpr const FormatCodec* kCameraRaw = &kCameraRawCodec;
#else
constexpr const FormatCodec* kCameraRaw = nullptr;
#endif

// jxrlib crashes on some damaged coded data; it reads in a child process like the other
// library-backed readers (see ReadWithCodec).
const FormatCodec* AvailableHdPhotoCodec() {
#ifdef GW_HAVE_JXRLIB
    // Unlike the other optional codecs, a null here removes the HD Photo row altogether, since
    // BuildFormatTable adds that row only for a non-null codec.
    return &kHdPhotoCodec;
#else
    return nullptr;
#endif
}

// Readers whose libraries can crash or hang on damaged data run in a child process.
bool ReadsIsolated(int type) {
    // Matched by type, not by codec. ReadWithCodec and InfoWithCodec both consult it, so a type
    // listed here has its reader and its header reader run through the isolating helpers.
    return type == kTypeRaw || type == kTypeDicom || type == kTypeJp2 || type == kTypeJ2k ||
           type == kTypeHdPhoto;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char keeps bytes above 127 from reaching std::tolower as negative
    // values, which that function does not accept.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool StartsWith(std::span<const std::uint8_t> data, const char* text, std::size_t offset = 0) {
    const std::size_t n = std::strlen(text);
    // The size test runs before memcmp, so a short buffer or a large offset gives false instead of
    // a read past the end.
    return data.size() >= offset + n && std::memcmp(data.data() + offset, text, n) == 0;
}

bool StartsWithBytes(std::span<const std::uint8_t> data,
                     std::initializer_list<std::uint8_t> bytes) {
    // For example, a two-byte buffer checked against {'I','I',0xBC} fails the size test and is
    // never compared.
    return data.size() >= bytes.size() && std::equal(bytes.begin(), bytes.end(), data.begin());
}

// ---- signatures and probes the table names beside its codecs ----

bool JfifText(std::span<const std::uint8_t> d) {
    return StartsWith(d, "JFIF");
}
bool GifText(std::span<const std::uint8_t> d) {
    return StartsWith(d, "GIF");
}
// "PCX" text, or the manufacturer byte 10 followed by a version up to 5.
bool PcxSignature(std::span<const std::uint8_t> d) {
    // For example, bytes {10, 5} match and {10, 6} do not; a one-byte buffer matches only through
    // the "PCX" text test, which it also fails.
    return StartsWith(d, "PCX") || (d.size() >= 2 && d[0] == 10 && d[1] <= 5);
}
bool BmText(std::span<const std::uint8_t> d) {
    return StartsWith(d, "BM");
}
bool TiffText(std::span<const std::uint8_t> d) {
    return StartsWith(d, "TIFF");
}

bool IsHdPhoto(std::span<const std::uint8_t> d) {
    // StartsWithBytes has only proved three bytes, so the size test must come before reading d[3];
    // the fourth byte may be 0 or 1.
    return StartsWithBytes(d, {'I', 'I', 0xBC}) && d.size() > 3 && d[3] <= 1;
}

bool IsAvi(std::span<const std::uint8_t> d) {
    // Bytes 4 to 7, between the two tags, are not looked at.
    return StartsWith(d, "RIFF") && StartsWith(d, "AVI ", 8);
}

bool IsTiffByteOrder(std::span<const std::uint8_t> d) {
    // Covers the 42 and 43 version numbers, each in little-endian ("II") and big-endian ("MM")
    // byte order.
    return StartsWithBytes(d, {'I', 'I', 42, 0}) || StartsWithBytes(d, {'M', 'M', 0, 42}) ||
           StartsWithBytes(d, {'I', 'I', 43, 0}) || StartsWithBytes(d, {'M', 'M', 0, 43});
}

// Only the list side is lowercased, so ext must arrive in lower case to match. For example,
// "TIF;TIFF" with "tiff" fails on "tif", drops the prefix, then matches "tiff". The last piece has
// no ';', so substr takes the rest and the loop stops.
bool ListsExtension(std::string_view list, std::string_view ext) {
    while (!list.empty()) {
        const std::size_t semi = list.find(';');
        if (Lower(list.substr(0, semi)) == ext) return true;
        if (semi == std::string_view::npos) break;
        list.remove_prefix(semi + 1);
    }
    return false;
}

// Includes the unlisted AVI row, so content detection can still name video. DetectionOrder holds
// pointers into this vector, which stay valid because it is never changed after it is built.
const std::vector<TIEFileFormatInfo>& FormatTable() {
    static const std::vector<TIEFileFormatInfo> table = BuildFormatTable(AvailableHdPhotoCodec());
    return table;
}

// The rows with a content probe, in detection order.
const std::vector<const TIEFileFormatInfo*>& DetectionOrder() {
    // stable_sort keeps rows with equal steps in table order, so among probes of the same step the
    // earlier row wins.
    static const std::vector<const TIEFileFormatInfo*> order = [] {
        std::vector<const TIEFileFormatInfo*> rows;
        for (const TIEFileFormatInfo& row : FormatTable())
            if (row.Step != kNeverDetected && row.Probe) rows.push_back(&row);
        std::stable_sort(rows.begin(), rows.end(),
                         [](const auto* a, const auto* b) { return a->Step < b->Step; });
        return rows;
    }();
    return order;
}

ImageError ReadWithCodec(ImageHolder& holder, const TIEFileFormatInfo* row,
                         std::span<const std::uint8_t> data, const ReadOptions& options,
                         const std::string& fileName) {
    // A null row is how content detection reports a type that has no registry row, for example
    // kTypeUnknown or AVI.
    if (!row) return ImageError::NotRecognised;
    if (!row->CanRead || !row->Codec || !row->Codec->Read) return ImageError::NoReader;
    const FormatCodec& codec = *row->Codec;
    const ImageError error =
        ReadsIsolated(row->Type)
            ? ReadIsolated(holder, [&](ImageHolder& h) { return codec.Read(h, data, options); })
            : codec.Read(holder, data, options);
    // On failure the holder's FileType and FileName are left as they were; only a successful read
    // stamps them.
    if (error != ImageError::None) return error;
    holder.Params.FileType = row->Type;
    holder.Params.FileName = fileName;
    return ImageError::None;
}

// The header reader of a row, in a child process where the row's reader runs in one: the
// header readers of those formats go through the same libraries.
ImageError InfoWithCodec(const TIEFileFormatInfo& row, std::span<const std::uint8_t> data,
                         ImageInfo& info) {
    // Assumes row.Codec and its Info are non-null; ReadImageInfo checks both before calling here.
    const InfoFn header = row.Codec->Info;
    if (!ReadsIsolated(row.Type)) return header(data, info);
    return ComputeIsolated(info, [&](ImageInfo& found) { return header(data, found); });
}

// The row a file's content names for the catalogue: detection, then the camera-raw rule.
const TIEFileFormatInfo* RowFromContent(std::span<const std::uint8_t> data, std::string_view path) {
    // For example, a ".nef" file whose bytes start with "II", 42, 0 is detected as TIFF. The
    // extension finds the camera-raw row, so the type becomes kTypeRaw and LibRaw reads it. A
    // ".tif" file keeps kTypeTiff.
    int type = DetectImageFormat(data);
    const TIEFileFormatInfo* byName = FindFormatByExtension(path);
    if (type == kTypeTiff && byName && byName->Type == kTypeRaw) type = kTypeRaw;
    return type == kTypeUnknown ? nullptr : FindFormatByType(type);
}

}  // namespace

// Row order matters in two places: DetectImageFormat tries Signatures in this order, and
// FindFormatByExtension returns the first row that lists an extension.
std::vector<TIEFileFormatInfo> BuildFormatTable(const FormatCodec* hdPhoto) {
    using T = TIEFileFormatInfo;
    // Type, name, extensions, read and write flags: the registry's row. Then the codec, the
    // quick signature, the content probe's step (and probe, where it is not the codec's) and
    // the writer group.
    std::vector<T> rows = {
        {.Type = kTypeTiff,
         .Name = "TIFF Bitmap",
         .Extensions = "TIF;TIFF;FAX;G3N;G3F;XIF",
         .CanRead = true,
         .CanWrite = true,
         .Codec = &kTiffCodec,
         .Signature = TiffText,
         .Step = kDetectTiff,
         .Probe = IsTiffByteOrder,
         .WriterGroup = "tif;tiff;fax;g3f;g3n"},
        {.Type = kTypeGif,
         .Name = "CompuServe Bitmap",
         .Extensions = "GIF",
         .CanRead = true,
         .CanWrite = true,
         .Codec = &kGifCodec,
         .Signature = GifText,
         .Step = kNeverDetected,
         .WriterGroup = "gif"},
        {.Type = kTypeJpeg,
         .Name = "JPEG Bitmap",
         .Extensions = "JPG;JPEG;JPE;JIF",
         .CanRead = true,
         .CanWrite = true,
         .Codec = &kJpegCodec,
         .Signature = JfifText,
         .Step = kDetectJpegMarker,
         .WriterGroup = "jpg;jpeg;jpe;jif"},
        {.Type = kTypePcx,
         .Name = "PaintBrush",
         .Extensions = "PCX",
         .CanRead = true,
         .CanWrite = true,
         .Codec = &kPcxCodec,
         .Signature = PcxSignature,
         .Step = kNeverDetected,
         .WriterGroup = "pcx"},
        {.Type = kTypeBmp,
         .Name = "Windows Bitmap",
         .Extensions = "BMP;DIB;RLE",
         .CanRead = true,
         .CanWrite = true,
         .Codec = &kBmpCodec,
         .Signature = BmText,
         .Step = kNeverDetected,
         .WriterGroup = "bmp;dib;rle"},
        {.Type = kTypeRawBitmap,
         .Name = "Raw Bitmap",
         .Extensions = "",
         .CanRead = true,
         .CanWrite = true,
         .Step = kNeverDetected},
        // The platform's single-image icon writer; icons are written by WriteIconFile.
        {.Type = kTypeIco,
         .Name = "Windows Icon",
         .Extensions = "ICO",
         .CanRead = true,
         .CanWrite = true,
         .Codec = &kIcoCodec,
         .Step = kDetectIcon,
         .WriterGroup = "ico"},
        {.Type = kTypeCur,
         .Name = "Windows Cursor",
         .Extensions = "CUR",
         .CanRead = true,
         .CanWrite = false,
         .Codec = &kCurCodec,
         .Step = kDetectCursor},
        {.Type = kTypePng,
         .Name = "Portable Network Graphics",
         .Extensions = "PNG",
         .CanRead = true,
         .CanWrite = true,
         .Codec = &kPngCodec,
         .Step = kDetectPng,
         .WriterGroup = "png"},
        {.Type = kTypeDicom,
         .Name = "DICOM Bitmap",
         .Extensions = "DCM;DIC;DICOM;V2",
         .CanRead = true,
         .CanWrite = false,
         .Codec = kDicom,
         .Step = kDetectDicom},
        {.Type = kTypeWmf,
         .Name = "Windows Metafile",
         .Extensions = "WMF",
         .CanRead = true,
         .CanWrite = false,
         .Codec = &kWmfCodec,
         .Step = kDetectWmf},
        {.Type = kTypeEmf,
         .Name = "Enhanced Windows Metafile",
         .Extensions = "EMF",
         .CanRead = true,
         .CanWrite = false,
         .Codec = &kEmfCodec,
         .Step = kDetectEmf},
        {.Type = kTypeTga,
         .Name = "Targa Bitmap",
         .Extensions = "TGA;TARGA;VDA;ICB;VST;PIX",
         .CanRead = true,
         .CanWrite = true,
         .Codec = &kTgaCodec,
         .Step = kDetectTarga,
         .WriterGroup = "tga;targa;vda;icb;vst;win"},
        // The writer also takes the kind of portable file from the extension.
        {.Type = kTypePnm,
         .Name = "Portable Pixmap, GrayMap, BitMap",
         .Extensions = "PXM;PPM;PGM;PBM",
         .CanRead = true,
         .CanWrite = true,
         .Codec = &kPnmCodec,
         .Step = kDetectPortable,
         .WriterGroup = "pxm;pbm;pgm;ppm"},
        {.Type = kTypeWbmp,
         .Name = "Wireless Bitmap",
         .Extensions = "WBMP",
         .CanRead = true,
         .CanWrite = true,
         .Codec = &kWbmpCodec,
         .Step = kNeverDetected,
         .WriterGroup = "wbmp"},
        {.Type = kTypeJp2,
         .Name = "JPEG2000",
         .Extensions = "JP2",
         .CanRead = true,
         .CanWrite = true,
         .Codec = kJp2,
         .Step = kDetectJp2,
         .WriterGroup = "jp2"},
        {.Type = kTypeJ2k,
         .Name = "JPEG2000 Code Stream",
         .Extensions = "J2K;JPC;J2C",
         .CanRead = true,
         .CanWrite = true,
         .Codec = kJ2k,
         .Step = kDetectJ2k,
         .WriterGroup = "j2k;jpc;j2c"},
        {.Type = kTypePostScript,
         .Name = "PostScript Level 2",
         .Extensions = "PS;EPS",
         .CanRead = false,
         .CanWrite = true,
         .Codec = &kPostScriptCodec,
         .Step = kNeverDetected,
         .WriterGroup = "ps;eps"},
        {.Type = kTypePdf,
         .Name = "Adobe PDF",
         .Extensions = "PDF",
         .CanRead = false,
         .CanWrite = true,
         .Codec = &kPdfCodec,
         .Step = kNeverDetected,
         .WriterGroup = "pdf"},
        {.Type = kTypeDcx,
         .Name = "Multipage PCX",
         .Extensions = "DCX",
         .CanRead = true,
         .CanWrite = true,
         .Codec = &kDcxCodec,
         .Step = kDetectDcx,
         .WriterGroup = "dcx"},
        // TIFF-structured camera files are recognised as TIFF and named camera raw by extension.
        {.Type = kTypeRaw,
         .Name = "Camera RAW",
         .Extensions = "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2",
         .CanRead = true,
         .CanWrite = false,
         .Codec = kCameraRaw,
         .Step = kDetectCameraRaw},
        {.Type = kTypePsd,
         .Name = "Photoshop PSD",
         .Extensions = "PSD",
         .CanRead = true,
         .CanWrite = true,
         .Codec = &kPsdCodec,
         .Step = kDetectPsd,
         .WriterGroup = "psd"},
        // Vectorial objects and layers have no published signature and no reader here.
        {.Type = kTypeIev,
         .Name = "Vectorial objects",
         .Extensions = "IEV",
         .CanRead = true,
         .CanWrite = true,
         .Step = kNeverDetected},
        {.Type = kTypeLyr,
         .Name = "Layers",
         .Extensions = "LYR",
         .CanRead = true,
         .CanWrite = true,
         .Step = kNeverDetected},
        {.Type = kTypeAll,
         .Name = "Layers and objects",
         .Extensions = "ALL",
         .CanRead = true,
         .CanWrite = true,
         .Step = kNeverDetected},
    };
    // The row's own IsHdPhoto probe is used only when the codec brings none; otherwise the loop
    // below copies the codec's probe in.
    if (hdPhoto)
        rows.push_back({.Type = kTypeHdPhoto,
                        .Name = "Microsoft HD Photo",
                        .Extensions = "WDP;HDP",
                        .CanRead = true,
                        .CanWrite = true,
                        .Codec = hdPhoto,
                        .Step = kDetectHdPhoto,
                        .Probe = hdPhoto->Probe ? nullptr : IsHdPhoto,
                        .WriterGroup = "hdp;wdp"});
    // Recognised from content, but no registry row: ".avi" is no picture extension.
    rows.push_back({.Type = kTypeAvi,
                    .Name = "Video",
                    .Extensions = "AVI",
                    .Step = kDetectVideo,
                    .Probe = IsAvi,
                    .Listed = false});
    // Rows with neither a probe nor a codec stay without a probe here, and DetectionOrder skips
    // them.
    for (T& row : rows)
        if (!row.Probe && row.Step != kNeverDetected && row.Codec) row.Probe = row.Codec->Probe;
    return rows;
}

std::vector<TIEFileFormatInfo> BuildImageFormatRegistry(const FormatCodec* hdPhoto) {
    std::vector<TIEFileFormatInfo> rows = BuildFormatTable(hdPhoto);
    // This removes the AVI row, so lookups by extension or type never return it.
    std::erase_if(rows, [](const TIEFileFormatInfo& row) { return !row.Listed; });
    return rows;
}

const std::vector<TIEFileFormatInfo>& ImageFormatRegistry() {
    // Built separately from FormatTable, so pointers returned by the lookups point into this
    // vector, not into the table.
    static const std::vector<TIEFileFormatInfo> registry =
        BuildImageFormatRegistry(AvailableHdPhotoCodec());
    return registry;
}

const TIEFileFormatInfo* FindFormatByExtension(std::string_view path) {
    const std::string ext = FileExtension(path);
    // A path with no extension matches no row, even though some rows, such as Raw Bitmap, list an
    // empty extension string.
    if (ext.empty()) return nullptr;
    for (const TIEFileFormatInfo& row : ImageFormatRegistry())
        if (ListsExtension(row.Extensions, ext)) return &row;
    return nullptr;
}

const TIEFileFormatInfo* FindFormatByType(int type) {
    // Only listed rows are searched, so a type found only by detection, such as AVI, gives
    // nullptr.
    for (const TIEFileFormatInfo& row : ImageFormatRegistry())
        if (row.Type == type) return &row;
    return nullptr;
}

bool IsKnownImageFile(std::string_view path) {
    const TIEFileFormatInfo* row = FindFormatByExtension(path);
    // Checks the CanRead flag only; a row whose optional library is absent still counts as known,
    // though reading it yields NoReader.
    return row && row->CanRead;
}

int DetectImageFormat(std::span<const std::uint8_t> d) {
    // Signatures are tried in table order before any probe, whatever a row's step. A GIF file, for
    // example, is named by GifText even though its step is kNeverDetected.
    for (const TIEFileFormatInfo& row : FormatTable())
        if (row.Signature && row.Signature(d)) return row.Type;
    // Reached only when no signature matched; the first probe in step order that accepts the data
    // decides.
    for (const TIEFileFormatInfo* row : DetectionOrder())
        if (row->Probe(d)) return row->Type;
    return kTypeUnknown;
}

int DetectImageFormat(const ByteReader& stream) {
    // Detection looks at the bytes from the reader's current position to the end, not from the
    // start of the stream.
    return DetectImageFormat(stream.data().subspan(stream.pos()));
}

namespace {

// LoadImageFile on the file's bytes when they are already read (data), else reading them.
ImageStatus LoadByExtension(ImageHolder& holder, const std::string& path,
                            const std::vector<std::uint8_t>* data, const ReadOptions& options) {
    const TIEFileFormatInfo* row = FindFormatByExtension(path);
    // The reader is checked before the file is read, so a path with an unreadable extension costs
    // no I/O.
    if (!row || !row->CanRead || !row->Codec || !row->Codec->Read) return ImageError::NoReader;
    // When the caller has already read the bytes, they are reused instead of read a second time.
    if (data) return ReadWithCodec(holder, row, *data, options, path);
    auto bytes = ReadFileBytes(path);
    if (!bytes) return FromIoFailure(bytes.error());
    return ReadWithCodec(holder, row, *bytes, options, path);
}

}  // namespace

ImageStatus LoadImageFile(ImageHolder& holder, const std::string& path,
                          const ReadOptions& options) {
    // Goes by extension alone; the file's content does not choose the codec here.
    return LoadByExtension(holder, path, nullptr, options);
}

ImageStatus EncodeImageFile(ImageHolder& holder, const std::string& path,
                            std::vector<std::uint8_t>& bytes) {
    const std::string ext = FileExtension(path);
    // Writer groups are searched first, across the whole table. For example, "x.win" appears in
    // the Targa writer group but not in its extensions, so it still finds the Targa writer. An
    // empty extension matches no group and no extension, which gives NoWriter.
    const auto grouped = std::find_if(
        FormatTable().begin(), FormatTable().end(),
        [&](const auto& r) { return !ext.empty() && ListsExtension(r.WriterGroup, ext); });
    const TIEFileFormatInfo* row =
        grouped != FormatTable().end() ? &*grouped : FindFormatByExtension(path);
    if (!row || !row->CanWrite || !row->Codec || !(row->Codec->Write || row->Codec->WriteAs))
        return ImageError::NoWriter;
    // WriteAs is preferred when present and receives the extension, so one codec can choose its
    // output kind from it, as the portable-map writer does.
    return row->Codec->WriteAs ? row->Codec->WriteAs(holder, bytes, ext)
                               : row->Codec->Write(holder, bytes);
}

ImageStatus SaveImageFile(ImageHolder& holder, const std::string& path, WriteMode mode) {
    // The whole file is encoded in memory first, so when encoding fails nothing is written to the
    // path.
    std::vector<std::uint8_t> bytes;
    if (const ImageStatus encoded = EncodeImageFile(holder, path, bytes); !encoded.ok())
        return encoded;
    if (auto written = WriteFileAtomic(path, bytes, mode); !written)
        return FromIoFailure(written.error());
    return {};
}

void SelectImageIndex(ImageHolder& holder, int index) {
    FileParams& p = holder.Params;
    // Every per-format index gets the same value, so whichever codec reads next sees it.
    p.ICO_ImageIndex = p.CUR_ImageIndex = p.TIFF_ImageIndex = p.GIF_ImageIndex = index;
    p.DCX_ImageIndex = p.PSD_ImageIndex = p.RAW_ImageIndex = p.Generic_ImageIndex = index;
}

void CopyFileParams(ImageHolder& target, const ImageHolder& source) {
    target.Params = source.Params;
}

ImageStatus LoadPictureFromFile(ImageHolder& holder, const std::string& path,
                                const ReadOptions& options) {
    // The image index is reset to 0 before any read, so this load always starts from the first
    // image in the file.
    SelectImageIndex(holder, 0);
    // A missing or unreadable file falls through to LoadByExtension, which tries to read the bytes
    // again and turns that failure into a status through FromIoFailure.
    if (!FileExists(path)) return LoadByExtension(holder, path, nullptr, options);
    auto data = ReadFileBytes(path);
    if (!data) return LoadByExtension(holder, path, nullptr, options);
    if (const TIEFileFormatInfo* row = RowFromContent(*data, path))
        return ReadWithCodec(holder, row, *data, options, path);
    // When content names no row, the extension decides, using the bytes already in memory.
    return LoadByExtension(holder, path, &*data, options);
}

Result<ImageInfo, ImageError> ReadImageInfo(std::span<const std::uint8_t> data,
                                            std::string_view path) {
    // Content comes first, so the same camera-raw rule applies here as in LoadPictureFromFile; the
    // extension is used only when detection finds nothing.
    const TIEFileFormatInfo* row = RowFromContent(data, path);
    if (!row) row = FindFormatByExtension(path);
    if (!row) return Fail(ImageError::NotRecognised);
    // Every codec with a reader has a header reader (the registry's tests check it).
    if (!row->CanRead || !row->Codec || !row->Codec->Read || !row->Codec->Info)
        return Fail(ImageError::NoReader);
    ImageInfo info;
    if (const ImageError error = InfoWithCodec(*row, data, info); error != ImageError::None)
        return Fail(error);
    // The type comes from the chosen row, after the header reader has filled in the rest of the
    // info.
    info.Type = row->Type;
    return info;
}

ImageError LoadPictureFromStream(ImageHolder& holder, const ByteReader& stream,
                                 const ReadOptions& options) {
    SelectImageIndex(holder, 0);
    // Reads from the reader's current position to the end, the same span DetectImageFormat(stream)
    // would look at.
    const std::span<const std::uint8_t> data = stream.data().subspan(stream.pos());
    // There is no path here, so the camera-raw rule cannot apply: TIFF-structured raw data is read
    // as TIFF, and unknown content gets a null row, which ReadWithCodec reports as NotRecognised.
    const TIEFileFormatInfo* row = FindFormatByType(DetectImageFormat(data));
    return ReadWithCodec(holder, row, data, options, {});
}

}  // namespace gw
