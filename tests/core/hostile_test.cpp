// Small hostile files (headers that claim huge pictures, counts or loops) through detection and
// loading as the catalogue and the command line load them (by content, else by the file's
// name), and hostile libraries through icon listing: each must end with its exact result, and
// none may take more than 256 MB. Each case runs in a child process; its peak resident memory
// is measured there (the readers isolated in a process of their own included), and outside the
// sanitizers its address space is capped as well.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "catalogue/iconsource.h"
#include "imagefile/formats/registry.h"
#include "imagefile/raster.h"
#include "support/hostile_files.h"
#include "support/pebuilder.h"

#if defined(__SANITIZE_ADDRESS__)
#define GW_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GW_TEST_ASAN 1
#endif
#endif

namespace gw {
namespace test {

// Cases print as their names, not their bytes.
void PrintTo(const HostileFile& file, std::ostream* os) {
    *os << file.Name;
}
void PrintTo(const HostileLibrary& library, std::ostream* os) {
    *os << library.Name;
}

}  // namespace test
namespace {

constexpr long kMemoryLimitKb = 256 * 1024;

// The file in a fresh folder, removed with it.
class TempFile {
  public:
    TempFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        std::string dir = (std::filesystem::temp_directory_path() / "gw-hostile-XXXXXX").string();
        if (::mkdtemp(dir.data())) dir_ = dir;
        path_ = dir_ + "/" + name;
        pefix::WriteBytes(path_, bytes);
    }
    ~TempFile() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    const std::string& Path() const { return path_; }

  private:
    std::string dir_, path_;
};

// Runs work in a child; returns the two numbers it reports and its peak memory growth in KiB,
// counting the processes it waited for (an isolated reader) as well as itself.
void RunInChild(const std::function<void(long result[2])>& work, long result[2], long& grownKb) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
#ifndef GW_TEST_ASAN
        // A gigabyte above what is mapped now: a runaway allocation fails here instead of
        // taking the machine's memory; the measured growth is checked against 256 MB below.
        long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        const rlim_t cap = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (rlim_t{1} << 30);
        const rlimit as{cap, cap};
        ::setrlimit(RLIMIT_AS, &as);
#endif
        long out[3] = {-1, -1, 0};
        work(out);
        rusage self{}, children{};
        ::getrusage(RUSAGE_SELF, &self);
        ::getrusage(RUSAGE_CHILDREN, &children);
        out[2] = std::max(self.ru_maxrss, children.ru_maxrss) - before.ru_maxrss;
        [[maybe_unused]] const ssize_t n = ::write(fds[1], out, sizeof out);
        ::_exit(0);
    }
    ::close(fds[1]);
    long got[3] = {-1, -1, -1};
    const ssize_t n = ::read(fds[0], got, sizeof got);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child died: " << status;
    ASSERT_EQ(n, static_cast<ssize_t>(sizeof got));
    result[0] = got[0], result[1] = got[1];
    grownKb = got[2];
}

class Hostile : public testing::TestWithParam<test::HostileFile> {};

TEST_P(Hostile, EndsWithItsErrorWithin256MB) {
    const test::HostileFile& c = GetParam();
    const TempFile file(c.Name + "." + c.Extension, c.Bytes);
    long result[2] = {-1, -1};
    long grownKb = 0;
    RunInChild(
        [&](long out[2]) {
            ImageHolder holder;
            out[0] = static_cast<long>(LoadPictureFromFile(holder, file.Path()).Code);
        },
        result, grownKb);
    const auto error = static_cast<ImageError>(result[0]);
    EXPECT_EQ(error, c.Expected) << ImageErrorText(error);
    EXPECT_LT(grownKb, kMemoryLimitKb) << c.Bytes.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Formats, Hostile, testing::ValuesIn(test::HostileFiles()),
                         [](const testing::TestParamInfo<test::HostileFile>& info) {
                             return info.param.Name;
                         });

class HostileLibrary : public testing::TestWithParam<test::HostileLibrary> {};

// As `list` does: every icon group at 32 pixels.
TEST_P(HostileLibrary, ListsItsGroupsWithin256MB) {
    const test::HostileLibrary& c = GetParam();
    const TempFile file(c.Name + "." + c.Extension, c.Bytes);
    long result[2] = {-1, -1};
    long grownKb = 0;
    RunInChild(
        [&](long out[2]) {
            IconSource source;
            if (source.Open(file.Path()) != IconSourceError::None) return;
            out[0] = source.Count();
            out[1] = 0;
            for (int i = 0; i < source.Count(); ++i) {
                RasterImage image;
                if (source.ExtractImage(i, 32, 32, image)) ++out[1];
            }
        },
        result, grownKb);
    EXPECT_EQ(result[0], c.ExpectedCount);
    EXPECT_EQ(result[1], c.ExpectedRendered);
    EXPECT_LT(grownKb, kMemoryLimitKb) << c.Bytes.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Libraries, HostileLibrary, testing::ValuesIn(test::HostileLibraries()),
                         [](const testing::TestParamInfo<test::HostileLibrary>& info) {
                             return info.param.Name;
                         });

}  // namespace
}  // namespace gw
