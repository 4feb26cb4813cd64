#pragma once
// DICOM files built with DCMTK for the tests (only with DCMTK).

#include <dcmtk/config/osconfig.h>

#include <dcmtk/dcmdata/dcxfer.h>

#include <cstdint>
#include <vector>

namespace gw::test {

// A secondary-capture dataset built with DCMTK and written as a file with preamble.
struct DicomFixture {
    Uint16 rows = 4, columns = 6, samples = 1, bits = 8;
    Uint16 stored = 0;  // bits stored when fewer than allocated
    const char* photometric = "MONOCHROME2";
    std::vector<Uint16> pixels;    // samples, interleaved; bytes when bits is 8
    const char* window = nullptr;  // "center\width"
    const char* spacing = nullptr;
    E_TransferSyntax xfer = EXS_LittleEndianExplicit;
    bool fileFormat = true;  // preamble and meta header, else the bare dataset
};

std::vector<std::uint8_t> BuildDicom(const DicomFixture& s);

}  // namespace gw::test
