// Reading in a child process: the image and parameters (or a header's plain description) come
// back whole, and a crash, a hang or a runaway allocation in the reader fails that read only.

#include "imagefile/isolate.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <vector>

#include "support/picture_bytes.h"

namespace gw {
namespace {

using test::PixelsOf;
using test::RgbImage;

// Everything the child sets (pixels, alpha plane, palette, comments and file name) must reach the
// parent's holder. Fields the child does not touch keep the caller's values.
TEST(ReadIsolated, ShipsTheImageAndParametersBack) {
    ImageHolder holder;
    holder.Params.JPEG_Quality = 33;  // kept: the child starts from the caller's parameters
    // The reader lambda runs in the child process; the parent only sees what is shipped back.
    const ImageError error = ReadIsolated(holder, [](ImageHolder& h) {
        h.Image = RgbImage(
            3, 2, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15}, {16, 17, 18}});
        h.Image.AddAlpha(7);
        h.Params.ImageWidth = 3;
        h.Params.Palette = {{1, 1, 1}, {2, 2, 2}};
        h.Params.Comments = {"one", "two"};
        h.Params.FileName = "name";
        return ImageError::None;
    });
    ASSERT_EQ(error, ImageError::None);
    EXPECT_EQ(PixelsOf(holder.Image),
              (std::vector<Rgb>{
                  {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15}, {16, 17, 18}}));
    EXPECT_EQ(holder.Image.Alpha(), std::vector<std::uint8_t>(6, 7));
    EXPECT_EQ(holder.Params.ImageWidth, 3);
    EXPECT_EQ(holder.Params.JPEG_Quality, 33);
    EXPECT_EQ(holder.Params.Palette, (std::vector<Rgb>{{1, 1, 1}, {2, 2, 2}}));
    EXPECT_EQ(holder.Params.Comments, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(holder.Params.FileName, "name");
}

TEST(ReadIsolated, PassesTheReadersErrorOn) {
    ImageHolder holder;
    // An error returned by the reader comes back unchanged.
    EXPECT_EQ(ReadIsolated(holder, [](ImageHolder&) { return ImageError::Truncated; }),
              ImageError::Truncated);
}

// A value made only of plain fields, the kind ComputeIsolated is used with here.
struct Plain {
    int Width = 0;
    bool Flag = false;
};

TEST(ComputeIsolated, ShipsThePlainValueAndTheErrorBack) {
    Plain value{1, false};
    // The template argument names the type carried between the processes.
    EXPECT_EQ(ComputeIsolated<Plain>(value,
                                     [](Plain& v) {
                                         v.Width += 41;
                                         v.Flag = true;
                                         return ImageError::Unsupported;
                                     }),
              ImageError::Unsupported);
    // 1 + 41: the child's changes come back even when it reports an error.
    EXPECT_EQ(value.Width, 42);
    EXPECT_TRUE(value.Flag);
}

#ifndef GW_FUZZING
TEST(ComputeIsolated, ACrashLeavesTheValueAsItWas) {
    Plain value{7, false};
    EXPECT_EQ(ComputeIsolated<Plain>(value,
                                     [](Plain& v) -> ImageError {
                                         v.Width = 0;
                                         // The signal ends the child, not the test, and the parent
                                         // reports DecoderCrashed.
                                         std::raise(SIGSEGV);
                                         return ImageError::None;
                                     }),
              ImageError::DecoderCrashed);
    // The write of 0 made before the crash is discarded.
    EXPECT_EQ(value.Width, 7);
}

TEST(ReadIsolated, ACrashFailsThatReadOnly) {
    ImageHolder holder;
    // A picture already sits in the holder, so the test can show that a failed read leaves it.
    holder.Image = RgbImage(1, 1, {{5, 5, 5}});
    EXPECT_EQ(ReadIsolated(holder,
                           [](ImageHolder&) -> ImageError {
                               std::raise(SIGSEGV);
                               return ImageError::None;
                           }),
              ImageError::DecoderCrashed);
    EXPECT_EQ(PixelsOf(holder.Image), (std::vector<Rgb>{Rgb{5, 5, 5}}));  // left as it was
}

TEST(ReadIsolated, AHangEndsAtTheTimeLimit) {
    ImageHolder holder;
    IsolationLimits limits;
    // One second of wall time. The reader below waits for signals forever, and running out of time
    // is reported the same way as a crash.
    limits.WallSeconds = 1;
    EXPECT_EQ(ReadIsolated(
                  holder,
                  [](ImageHolder&) -> ImageError {
                      for (;;) ::pause();
                  },
                  limits),
              ImageError::DecoderCrashed);
}
#endif

}  // namespace
}  // namespace gw
