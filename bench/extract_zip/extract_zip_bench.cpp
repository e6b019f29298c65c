// The archive benchmark's helper.
//   extract_zip_bench extract ARCHIVE DEST   unpacks with extract_zip (the run script times it)
//   extract_zip_bench tree DIR               writes a tree the script zips: 2,000 files, about
//                                            150 MB, four of them large
//   extract_zip_bench runtime DIR            the shape of a Java runtime: one 128 MiB file (its
//                                            modules) and 450 files from 1 KB to 2 MB
//   extract_zip_bench single DIR             one file of 1 GiB
#include "net/zip_extract.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Half text, half noise: compresses about as well as a Java runtime's libraries and modules.
std::string content(size_t n, uint32_t seed) {
    std::string s;
    s.reserve(n + 64);
    while (s.size() < n) {
        seed = seed * 1103515245 + 12345;
        if ((seed >> 16) % 2 == 0) {
            s += "java/lang/invoke/MethodHandle" + std::to_string(seed % 977) + " ";
        } else {
            for (int i = 0; i < 24; ++i) {
                seed = seed * 1103515245 + 12345;
                s.push_back(static_cast<char>(seed >> 16));
            }
        }
    }
    s.resize(n);
    return s;
}

bool write_file(const std::filesystem::path& path, size_t size, uint32_t seed) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    // In pieces: the 1 GiB file need not sit in memory whole.
    constexpr size_t kPiece = 64u << 20;
    for (size_t done = 0; done < size && out; done += kPiece)
        out << content(std::min(kPiece, size - done), seed + static_cast<uint32_t>(done / kPiece));
    return static_cast<bool>(out);
}

int write_tree(const std::filesystem::path& root) {
    const int files = 2000;
    for (int i = 0; i < files; ++i) {
        size_t size = i < 4 ? 20'000'000 : 35'000 + (i * 7919) % 10'000;
        auto path = root / ("lib" + std::to_string(i % 40)) / ("part" + std::to_string(i) + ".bin");
        if (!write_file(path, size, static_cast<uint32_t>(i))) return 1;
    }
    return 0;
}

int write_runtime(const std::filesystem::path& root) {
    if (!write_file(root / "lib" / "modules", size_t{128} << 20, 1)) return 1;
    // Mostly small (legal notices, configuration, headers), some shared libraries of up to 2 MB.
    for (int i = 0; i < 450; ++i) {
        const size_t size = i % 10 == 0 ? 200'000 + (i * 7919) % 1'800'000 : 1'000 + (i * 7919) % 30'000;
        auto path = root / ("part" + std::to_string(i % 12)) / ("file" + std::to_string(i) + ".bin");
        if (!write_file(path, size, static_cast<uint32_t>(i + 2))) return 1;
    }
    return 0;
}

int write_single(const std::filesystem::path& root) { return write_file(root / "single.bin", size_t{1} << 30, 3) ? 0 : 1; }

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "tree" && argc == 3) return write_tree(argv[2]);
    if (mode == "runtime" && argc == 3) return write_runtime(argv[2]);
    if (mode == "single" && argc == 3) return write_single(argv[2]);
    if (mode == "extract" && argc == 4) {
        auto done = extract_zip(argv[2], argv[3]);
        if (done) return 0;
        std::fprintf(stderr, "%s\n", done.error().c_str());
        return 1;
    }
    std::fprintf(stderr, "usage: %s extract ARCHIVE DEST | tree|runtime|single DIR\n", argv[0]);
    return 2;
}
