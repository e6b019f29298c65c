// The archive benchmark's helper.
//   extract_zip_bench extract ARCHIVE DEST   unpacks with extract_zip (the run script times it)
//   extract_zip_bench tree DIR               writes the runtime-like tree the script zips:
//                                            2,000 files, about 150 MB, a few large ones
#include "net/zip_extract.h"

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

int write_tree(const std::filesystem::path& root) {
    const int files = 2000;
    for (int i = 0; i < files; ++i) {
        size_t size = i < 4 ? 20'000'000 : 35'000 + (i * 7919) % 10'000;
        auto path = root / ("lib" + std::to_string(i % 40)) / ("part" + std::to_string(i) + ".bin");
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out << content(size, static_cast<uint32_t>(i));
        if (!out) return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "tree" && argc == 3) return write_tree(argv[2]);
    if (mode == "extract" && argc == 4) {
        auto done = extract_zip(argv[2], argv[3]);
        if (done) return 0;
        std::fprintf(stderr, "%s\n", done.error().c_str());
        return 1;
    }
    std::fprintf(stderr, "usage: %s extract ARCHIVE DEST | tree DIR\n", argv[0]);
    return 2;
}
