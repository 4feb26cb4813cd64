#pragma once
// Runs a reader built on a third-party decoder in a child process with memory and time limits,
// so that a crash, a hang or a runaway allocation inside the library fails that one file
// (ImageError::DecoderCrashed) and nothing else. The child ships what it read back through a
// pipe: the image and the file parameters, or a plain value such as a header's description.

#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

#include "imagefile/error.h"
#include "imagefile/raster.h"

namespace gw {

struct IsolationLimits {
    std::uint64_t MemoryBytes = std::uint64_t{2} << 30;  // address space of the child
    unsigned CpuSeconds = 20;
    unsigned WallSeconds = 30;
};

using IsolatedRead = std::function<ImageError(ImageHolder& holder)>;

// Calls read(holder) in a forked child; on success holder.Image and holder.Params take what the
// child read. Builds for fuzzing (GW_FUZZING) call read in place, so the fuzzer sees the fault.
ImageError ReadIsolated(ImageHolder& holder, const IsolatedRead& read,
                        const IsolationLimits& limits = {});

// The child's side of any isolated call: runs in the child and returns the message for the
// parent.
using IsolatedWork = std::function<std::vector<std::uint8_t>()>;
// Calls work() in a forked child under the limits (in place when fuzzing) and takes its
// message: None when the child delivered it and ended normally, DecoderCrashed when it crashed,
// hung or ran out of memory, OutOfMemory when no child could be started.
ImageError RunIsolated(const IsolatedWork& work, const IsolationLimits& limits,
                       std::vector<std::uint8_t>& message);

// Calls compute(value) in a forked child, for a value of plain bytes (a header's description),
// and returns the child's error; value takes what the child left in it. As RunIsolated when the
// child did not deliver; value is then unchanged.
template <class T>
ImageError ComputeIsolated(T& value,
                           const std::type_identity_t<std::function<ImageError(T&)>>& compute,
                           const IsolationLimits& limits = {}) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::vector<std::uint8_t> message;
    ImageError error = RunIsolated(
        [&] {
            T found = value;
            const ImageError computed = compute(found);
            std::vector<std::uint8_t> out(sizeof computed + sizeof found);
            std::memcpy(out.data(), &computed, sizeof computed);
            std::memcpy(out.data() + sizeof computed, &found, sizeof found);
            return out;
        },
        limits, message);
    if (error != ImageError::None) return error;
    if (message.size() != sizeof error + sizeof(T)) return ImageError::DecoderCrashed;
    std::memcpy(&error, message.data(), sizeof error);
    std::memcpy(&value, message.data() + sizeof error, sizeof(T));
    return error;
}

}  // namespace gw
