// Time spent on small hostile files: each through detection and loading as the catalogue loads
// a file (by content, else by its name), and each hostile library listed as `list` lists it
// (every group at 32 pixels), among them one whose icon groups all name one damaged image.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "catalogue/iconsource.h"
#include "imagefile/formats/registry.h"
#include "support/hostile_files.h"
#include "support/pebuilder.h"

namespace {

// A folder of its own for the files, removed at exit.
const std::string& Folder() {
    static const std::string dir = [] {
        std::string d = (std::filesystem::temp_directory_path() / "gw-hostile-XXXXXX").string();
        if (!mkdtemp(d.data())) std::abort();
        std::atexit([] { std::filesystem::remove_all(Folder()); });
        return d;
    }();
    return dir;
}

std::string Written(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = Folder() + "/" + name;
    gw::pefix::WriteBytes(path, bytes);
    return path;
}

void BM_HostileFile(benchmark::State& state, const gw::test::HostileFile& file) {
    const std::string path = Written(file.Name + "." + file.Extension, file.Bytes);
    for (auto _ : state) {
        gw::ImageHolder holder;
        benchmark::DoNotOptimize(gw::LoadPictureFromFile(holder, path));
    }
    state.counters["bytes"] = static_cast<double>(file.Bytes.size());
}

void BM_ListHostileLibrary(benchmark::State& state, const gw::test::HostileLibrary& library) {
    const std::string path = Written(library.Name + "." + library.Extension, library.Bytes);
    for (auto _ : state) {
        gw::IconSource source;
        if (source.Open(path) != gw::IconSourceError::None) std::abort();
        for (int i = 0; i < source.Count(); ++i) {
            gw::RasterImage image;
            benchmark::DoNotOptimize(source.ExtractImage(i, 32, 32, image));
        }
    }
    state.counters["bytes"] = static_cast<double>(library.Bytes.size());
}

[[maybe_unused]] const int kRegistered = [] {
    static const auto files = gw::test::HostileFiles();
    for (const auto& f : files)
        benchmark::RegisterBenchmark(("BM_HostileFile/" + f.Name).c_str(), BM_HostileFile, f)
            ->Unit(benchmark::kMillisecond);
    static const auto libraries = gw::test::HostileLibraries();
    for (const auto& l : libraries)
        benchmark::RegisterBenchmark(("BM_ListHostileLibrary/" + l.Name).c_str(),
                                     BM_ListHostileLibrary, l)
            ->Unit(benchmark::kMillisecond);
    return 0;
}();

}  // namespace

BENCHMARK_MAIN();
