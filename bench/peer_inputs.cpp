// Makes the inputs bench/peers.sh runs our command line and the other tools on:
//   peer_inputs library FILE GROUPS    a library of GROUPS icons laid out as Wine's shell32.dll
//                                      holds them: 16, 32 and 48 pixel bitmaps at 4, 8 and 32
//                                      bits and a 256 pixel PNG written by an ordinary encoder
//   peer_inputs dense-library FILE GROUPS   16, 32 and 48 pixel bitmaps at 32 bits and a 256
//                                      pixel PNG of nearly incompressible bands (about 155 KB)
//   peer_inputs photo FILE WIDTH HEIGHT [SEED]   a photo-like picture; the extension picks
//                                      the format (.jpg, .bmp, ...)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "imagefile/formats/registry.h"
#include "support/pebuilder.h"

namespace {

using gw::pefix::IconImage;
using gw::pefix::Rgba;

// A drawn icon: a rounded tile with a soft shadow, a vertical shade, a light top edge and a
// disc in a second colour, all smooth as icons are, so that its PNG compresses as theirs do.
Rgba IconPixel(int g, int size, int x, int y) {
    const double u = (x + 0.5) * 256.0 / size, v = (y + 0.5) * 256.0 / size;
    // Distance outside a rounded square from 28 to 228 with corners of radius 40.
    auto outside = [](double px, double py, double lo, double hi, double r) {
        const double dx = std::max({lo + r - px, 0.0, px - (hi - r)});
        const double dy = std::max({lo + r - py, 0.0, py - (hi - r)});
        return std::sqrt(dx * dx + dy * dy) - r;
    };
    const double edge = outside(u, v, 28, 228, 40);
    const double shadow = outside(u - 6, v - 10, 28, 228, 40);
    const double cover = std::clamp(0.5 - edge * size / 256.0, 0.0, 1.0);
    const double shade = std::clamp(1.0 - shadow / 14.0, 0.0, 1.0) * 0.35;
    const double hue = (g * 37) % 256;
    double r = 40 + hue * 0.6 + (228 - v) * 0.25, gr = 90 + (255 - hue) * 0.3 + (228 - v) * 0.2,
           b = 160 + (v - 28) * 0.3;
    if (edge > -6) r *= 0.7, gr *= 0.7, b *= 0.7;         // outline
    if (v < 70 && edge < -6) r += 30, gr += 30, b += 30;  // light top
    const double disc = std::hypot(u - 128, v - 140) - 52;
    const double dm = std::clamp(0.5 - disc * size / 256.0, 0.0, 1.0);
    r = r * (1 - dm) + (250 - hue * 0.2) * dm;
    gr = gr * (1 - dm) + (200 - v * 0.3) * dm;
    b = b * (1 - dm) + 60 * dm;
    const double a = cover + (1 - cover) * shade;
    const double k = a > 0 ? cover / a : 0;  // the shadow is black
    auto byte = [](double c) { return static_cast<std::uint8_t>(std::clamp(c, 0.0, 255.0)); };
    return {byte(r * k), byte(gr * k), byte(b * k), byte(a * 255)};
}

// Palette images take fewer colours: 8 at 4 bits, 216 at 8 bits.
Rgba Reduce(Rgba c, int bits) {
    const int step = bits == 4 ? 255 : 51;
    auto q = [step](std::uint8_t v) {
        return static_cast<std::uint8_t>((v + step / 2) / step * step);
    };
    return {q(c.r), q(c.g), q(c.b), c.a};
}

std::vector<std::uint8_t> PngBytes(int size, const std::function<Rgba(int, int)>& pixel) {
    gw::ImageHolder h;
    if (!h.Image.Allocate(size, size, gw::PixelFormat::ie24RGB)) return {};
    h.Image.AddAlpha(255);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const Rgba c = pixel(x, y);
            std::uint8_t* p = h.Image.Row(y) + 3 * x;
            p[0] = c.r, p[1] = c.g, p[2] = c.b;
            h.Image.AlphaRow(y)[x] = c.a;
        }
    std::vector<std::uint8_t> bytes;
    if (!gw::EncodeImageFile(h, "icon.png", bytes).ok()) return {};
    return bytes;
}

int Library(const std::string& path, int groups) {
    gw::pefix::ResourceBuilder b;
    for (int g = 0; g < groups; ++g) {
        std::vector<IconImage> images;
        for (int size : {48, 32, 16})
            for (int bits : {32, 8, 4})
                images.push_back(gw::pefix::MakeDibIcon(size, size, bits, [=](int x, int y) {
                    const Rgba c = IconPixel(g, size, x, y);
                    return bits == 32 ? c : Reduce(c, bits);
                }));
        std::vector<std::uint8_t> png =
            PngBytes(256, [g](int x, int y) { return IconPixel(g, 256, x, y); });
        if (png.empty()) return 1;
        images.insert(images.begin(), IconImage{256, 256, 32, std::move(png)});
        b.AddIconGroup(static_cast<std::uint32_t>(g + 1), images);
    }
    gw::pefix::WriteBytes(path, b.BuildPe());
    return 0;
}

int DenseLibrary(const std::string& path, int groups) {
    gw::pefix::ResourceBuilder b;
    for (int g = 0; g < groups; ++g) {
        // A round shape with a soft, transparent outside and bands of colour.
        auto pixel = [g](int size) {
            return [g, size](int x, int y) {
                const int u = x * 256 / size, v = y * 256 / size;
                const int d2 = (u - 128) * (u - 128) + (v - 128) * (v - 128);
                const int a = d2 < 100 * 100   ? 255
                              : d2 < 124 * 124 ? (124 * 124 - d2) * 255 / 5776
                                               : 0;
                return Rgba{static_cast<std::uint8_t>(g * 7 + u / 2),
                            static_cast<std::uint8_t>(v / 16 * 16 + ((u * v) & 7)),
                            static_cast<std::uint8_t>(g * 3 + (u ^ v) / 4),
                            static_cast<std::uint8_t>(a)};
            };
        };
        std::vector<IconImage> images;
        for (int size : {16, 32, 48})
            images.push_back(gw::pefix::MakeDibIcon(size, size, 32, pixel(size)));
        images.push_back(gw::pefix::MakePngIcon(256, 256, pixel(256)));
        b.AddIconGroup(static_cast<std::uint32_t>(g + 1), images);
    }
    gw::pefix::WriteBytes(path, b.BuildPe());
    return 0;
}

int Photo(const std::string& path, int width, int height, int seed) {
    gw::ImageHolder h;
    if (!h.Image.Allocate(width, height, gw::PixelFormat::ie24RGB)) return 1;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = h.Image.Row(y);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<std::uint8_t>((x / 16 + seed * 7) ^ (y / 16));
            row[3 * x + 1] = static_cast<std::uint8_t>(y * 255 / height);
            row[3 * x + 2] = static_cast<std::uint8_t>(x * 255 / width + ((x * y + seed) & 15));
        }
    }
    return gw::SaveImageFile(h, path, gw::WriteMode::Replace).ok() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 3 && a[0] == "library") return Library(a[1], std::atoi(a[2].c_str()));
    if (a.size() == 3 && a[0] == "dense-library")
        return DenseLibrary(a[1], std::atoi(a[2].c_str()));
    if ((a.size() == 4 || a.size() == 5) && a[0] == "photo")
        return Photo(a[1], std::atoi(a[2].c_str()), std::atoi(a[3].c_str()),
                     a.size() == 5 ? std::atoi(a[4].c_str()) : 0);
    std::fprintf(
        stderr,
        "usage: peer_inputs library|dense-library FILE GROUPS | photo FILE WIDTH HEIGHT [SEED]\n");
    return 2;
}
