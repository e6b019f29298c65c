// libFuzzer target for the tar.gz unpacker. Input that does not start with the gzip magic is taken as
// a bare tar stream and compressed here first (mutations then land in the tar headers rather than in
// the compressed bits). Each input is unpacked into a fresh folder; afterwards nothing may exist
// beside that folder, and every link in it must lead to a place inside it.
#include "core/safe_path.h"
#include "fuzz_check.h"
#include "net/tar_reader.h"

#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string gzip(const uint8_t* data, size_t size) {
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, size), '\0');
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

const fs::path& sandbox() {
    static const fs::path dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/tar-fuzz-XXXXXX";
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
        return fs::path(pattern);
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path archive = sandbox() / "in.tar.gz";
    const fs::path box = sandbox() / "box";
    const fs::path dest = box / "dest";
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        if (size >= 2 && data[0] == 0x1f && data[1] == 0x8b)
            out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        else
            out << gzip(data, size);
    }
    fs::create_directories(dest);
    (void)extract_tar_gz(archive, dest);

    for (const auto& e : fs::directory_iterator(box)) FUZZ_CHECK(e.path().filename() == "dest");
    const fs::path root = fs::canonical(dest);
    for (const auto& e : fs::recursive_directory_iterator(dest)) {
        if (!e.is_symlink()) continue;
        // One step through the link itself (it may dangle), then whatever exists beyond it.
        std::error_code ec;
        const fs::path real = fs::weakly_canonical(fs::canonical(e.path().parent_path()) / fs::read_symlink(e.path()), ec);
        FUZZ_CHECK(ec || is_inside(root, real));
    }
    fs::remove_all(box);
    return 0;
}
