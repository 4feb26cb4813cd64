#pragma once
// Small hostile files: headers that claim huge pictures, counts or loops, each with the error
// reading it must end with. The hostile-file test and benchmark share them.

#include <cstdint>
#include <string>
#include <vector>

#include "imagefile/error.h"

namespace gw::test {

struct HostileFile {
    std::string Name;
    std::string Extension;  // the file's, for the formats told by their name only
    std::vector<std::uint8_t> Bytes;
    ImageError Expected = ImageError::None;
};

// One or more per format, each under 4 KB but the metafile of 4096 shapes.
std::vector<HostileFile> HostileFiles();

// Executables and icon libraries whose resource tables claim huge counts or many groups,
// read as `list` reads them: opened, then every icon group rendered at 32 pixels.
struct HostileLibrary {
    std::string Name;
    std::string Extension;
    std::vector<std::uint8_t> Bytes;
    int ExpectedCount = 0;     // icon groups listed
    int ExpectedRendered = 0;  // of which render
};

std::vector<HostileLibrary> HostileLibraries();

// A library whose 281 icon groups all name one damaged 1024 × 1024 PNG image: listing it must
// not decode that image once per group.
std::vector<std::uint8_t> LibraryOfOneDamagedPng();

}  // namespace gw::test
