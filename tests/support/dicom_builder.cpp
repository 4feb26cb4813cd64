/*
 * Builds a DICOM file in memory with DCMTK from a DicomFixture. It fills the image pixel
 * attributes from the fixture's fields and stores the samples as 8- or 16-bit pixel data. When the
 * transfer syntax is encapsulated, DCMTK's registered encoders compress the pixel data. It then
 * writes either the whole file format or the bare dataset into a buffer and returns its bytes.
 * Failures are non-fatal expectations, so the function still returns what the stream holds.
 */
#include "support/dicom_builder.h"

#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcostrmb.h>
#include <dcmtk/dcmdata/dcrleerg.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmjpeg/djencode.h>
#include <dcmtk/dcmjpls/djencode.h>

#include <string>

namespace gw::test {

std::vector<std::uint8_t> BuildDicom(const DicomFixture& s) {
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    char uid[100];
    ds->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
    ds->putAndInsertUint16(DCM_Rows, s.rows);
    ds->putAndInsertUint16(DCM_Columns, s.columns);
    ds->putAndInsertUint16(DCM_SamplesPerPixel, s.samples);
    ds->putAndInsertString(DCM_PhotometricInterpretation, s.photometric);
    ds->putAndInsertUint16(DCM_BitsAllocated, s.bits);
    // Zero means every allocated bit is stored, and the high bit is one below: bits 16 with stored
    // 12 gives a high bit of 11.
    const Uint16 stored = s.stored ? s.stored : s.bits;
    ds->putAndInsertUint16(DCM_BitsStored, stored);
    ds->putAndInsertUint16(DCM_HighBit, stored - 1);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    // Only three-sample pictures get a planar configuration; 0 keeps the samples interleaved per
    // pixel.
    if (s.samples == 3) ds->putAndInsertUint16(DCM_PlanarConfiguration, 0);
    if (s.window) {
        std::string w(s.window);
        // "40\400" splits into center 40 and width 400; with no backslash, cut + 1 wraps to 0 and
        // both get the whole string.
        const std::size_t cut = w.find('\\');
        ds->putAndInsertString(DCM_WindowCenter, w.substr(0, cut).c_str());
        ds->putAndInsertString(DCM_WindowWidth, w.substr(cut + 1).c_str());
    }
    if (s.spacing) ds->putAndInsertString(DCM_PixelSpacing, s.spacing);
    if (s.bits == 8) {
        // Each Uint16 entry is narrowed to one byte.
        std::vector<Uint8> bytes(s.pixels.begin(), s.pixels.end());
        ds->putAndInsertUint8Array(DCM_PixelData, bytes.data(), bytes.size());
    } else {
        ds->putAndInsertUint16Array(DCM_PixelData, s.pixels.data(), s.pixels.size());
    }
    if (DcmXfer(s.xfer).isEncapsulated()) {
        // DCMTK's own encoders make the compressed frames.
        static const bool registered = [] {
            DJEncoderRegistration::registerCodecs();
            DJLSEncoderRegistration::registerCodecs();
            DcmRLEEncoderRegistration::registerCodecs();
            return true;
        }();
        (void)registered;
        const OFCondition compressed = ds->chooseRepresentation(s.xfer, nullptr);
        EXPECT_TRUE(compressed.good() && ds->canWriteXfer(s.xfer)) << compressed.text();
    }
    // The whole encoding is written into this one 1 MiB buffer.
    std::vector<char> buffer(1 << 20);
    DcmOutputBufferStream out(buffer.data(), buffer.size());
    // The file format adds the preamble and meta header; the dataset alone has neither.
    DcmObject& object = s.fileFormat ? static_cast<DcmObject&>(file) : *ds;
    // transferInit and transferEnd bracket the write so each element's transfer state starts
    // fresh.
    object.transferInit();
    const OFCondition written = object.write(out, s.xfer, EET_ExplicitLength, nullptr);
    object.transferEnd();
    EXPECT_TRUE(written.good()) << written.text();
    void* data = nullptr;
    offile_off_t length = 0;
    // flushBuffer hands back the start and length of the part the write filled.
    out.flushBuffer(data, length);
    const auto* begin = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(begin, begin + length);
}

}  // namespace gw::test
