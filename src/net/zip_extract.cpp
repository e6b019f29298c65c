#include "net/zip_extract.h"

#include "core/safe_path.h"
#include "net/output_file.h"
#include "net/zip_reader.h"

#include <vector>

namespace {

constexpr size_t kCopyBlock = 256 * 1024;

Status extract_entries(const ZipArchive& zip, const std::filesystem::path& dest, UnpackBatch& batch) {
    std::error_code ec;
    std::filesystem::create_directories(dest, ec);
    if (ec) return fail(ec.message());
    auto root = std::filesystem::canonical(dest, ec);
    if (ec) return fail(ec.message());

    std::vector<uint8_t> buf(kCopyBlock);
    for (size_t i = 0; i < zip.entries().size(); ++i) {
        const ZipEntry& entry = zip.entries()[i];
        auto reader = zip.open_entry(i);
        if (!reader) return fail(reader.error());
        if (entry.is_directory()) continue;
        auto relative = safe_relative(entry.name);
        if (!relative) continue;

        auto target = dest / *relative;
        std::filesystem::create_directories(target.parent_path(), ec);
        if (ec) return fail(ec.message());
        // A link inside the destination may lead elsewhere; what counts is where the folder really is.
        auto parent = std::filesystem::canonical(target.parent_path(), ec);
        if (ec || !is_inside(root, parent)) continue;

        const auto file = parent / target.filename();
        if (auto st = batch.before(file); !st) return st;
        auto out = OutputFile::create(file, 0666);
        if (!out) return fail(out.error());
        for (;;) {
            auto got = reader->read(buf.data(), buf.size());
            if (!got) return fail(got.error());
            if (*got == 0) break;
            if (auto st = out->write(buf.data(), *got); !st) return st;
        }
        if (auto st = batch.add(std::move(*out)); !st) return st;
    }
    return {};
}

// The entries complete before a failure stay in place, as they would one by one.
Status extract_all(const ZipArchive& zip, const std::filesystem::path& dest) {
    UnpackBatch batch;
    Status extracted = extract_entries(zip, dest, batch);
    Status committed = batch.commit();
    return extracted ? committed : extracted;
}

}  // namespace

Status extract_zip(const std::filesystem::path& archive, const std::filesystem::path& dest) {
    auto zip = ZipArchive::open_file(archive);
    if (!zip) return fail(zip.error());
    return extract_all(*zip, dest);
}

Status extract_zip_from_memory(std::span<const uint8_t> bytes, const std::filesystem::path& dest) {
    auto zip = ZipArchive::open_memory(bytes);
    if (!zip) return fail(zip.error());
    return extract_all(*zip, dest);
}
