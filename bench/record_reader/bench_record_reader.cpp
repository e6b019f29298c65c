// Peak memory of the strict record reader against the size of the document it reads. Each document
// (about 10 MB of "workshop.json") is read in a fresh process: the file read whole, parsed and turned
// into records, as the workshop commands do. The growth of the peak resident size over what the
// process held before, divided by the file size, is the ratio. nlohmann's DOM parse of the same file
// is measured beside it for reference (stderr only). A theme file whose "colors" carries many members
// besides the twelve colours is read the way the import reads it.
//
//   bench_record_reader                  prints "record_reader_<kind> ratio=<x> target=<=16 met|missed"
//   bench_record_reader child <how> <f>  one measurement; prints the peak growth in bytes
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/base64.h"
#include "core/json.h"
#include "core/records_json.h"
#include "personal/theme_file.h"
#include "personal/workshop_file.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr double kTarget = 16.0;
constexpr std::size_t kDocumentBytes = 10'000'000;

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
std::size_t status_bytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1)) * 1024;
    return 0;
}

UserTheme theme(std::size_t n) {
    const std::string c = "#" + std::to_string(100000 + n % 900000);
    return UserTheme{"Theme " + std::to_string(n), "Author", std::nullopt, c, c, c, c, c, c,
                     c, c, c, c, "rgba(1,2,3,0.16)", c};
}

// Many small works: the densest document the workshop reader meets (short texts, numbers, flags).
std::string dense_document() {
    std::vector<WorkshopItem> list;
    std::string text;
    for (std::size_t n = 0;; ++n) {
        WorkshopItem item;
        item.id = "w-" + std::to_string(1700000000000 + n);
        item.title = "Work " + std::to_string(n);
        item.author = "Игрок";
        item.description = "Тёмная тема";
        item.theme = theme(n);
        item.likes = n % 7;
        item.downloads = n % 13;
        item.created = 1700000000000 + n;
        list.push_back(std::move(item));
        if (list.size() % 1024 == 0) {
            text = write_workshop_list(list);
            if (text.size() >= kDocumentBytes) return text;
        }
    }
}

// Fewer works, each with a picture as its preview: a few long texts.
std::string preview_document() {
    std::vector<WorkshopItem> list;
    const std::string picture(96 * 1024, '\x5a');
    for (std::size_t n = 0;; ++n) {
        WorkshopItem item;
        item.id = "w-" + std::to_string(n);
        item.title = "Work " + std::to_string(n);
        item.author = "Игрок";
        item.description = "С картинкой";
        item.theme = theme(n);
        item.preview = make_data_url("image/png", picture);
        list.push_back(std::move(item));
        std::string text = write_workshop_list(list);
        if (text.size() >= kDocumentBytes) return text;
    }
}

// A theme file of about the same size whose "colors" holds many short members that are no colour: the
// reader skips them, where a map of every key once cost 17 times the file.
std::string theme_document() {
    std::string text = "{\"format\":1,\"name\":\"N\",\"author\":\"A\",\"colors\":{\"bg\":\"#000\"";
    for (std::size_t n = 0; text.size() < kDocumentBytes; ++n) text += ",\"k" + std::to_string(n) + "\":\"v\"";
    return text + "},\"background\":null}";
}

int child(const std::string& how, const fs::path& file) {
    const std::size_t before = status_bytes("VmRSS");
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t count = 0;
    if (how == "theme") {
        auto style = read_vlstyle(text);
        if (!style) {
            std::fprintf(stderr, "%s\n", style.error().c_str());
            return 1;
        }
        count = theme_from_vlstyle(*style).bg.size();
    } else if (how == "records") {
        auto list = read_workshop_list(text);
        if (!list) {
            std::fprintf(stderr, "%s\n", list.error().c_str());
            return 1;
        }
        count = list->size();
    } else {
        count = Json::parse(text).size();
    }
    const std::size_t peak = status_bytes("VmHWM");
    std::printf("%zu %zu\n", peak > before ? peak - before : 0, count);
    return 0;
}

// Runs this program as a child measuring one way of reading; the peak growth in bytes.
std::size_t measure(const char* self, const char* how, const fs::path& file) {
    const fs::path out = file.string() + ".out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args = {self, "child", how, file.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, self, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return 0;
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream result(out);
    std::size_t bytes = 0, count = 0;
    result >> bytes >> count;
    fs::remove(out);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || count == 0) return 0;
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "child") return child(argv[2], argv[3]);

    const fs::path dir = fs::temp_directory_path() / ("velmoran-bench-reader-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    int failed = 0;
    for (const auto& [kind, make] : {std::pair{"dense", &dense_document}, std::pair{"previews", &preview_document},
                                     std::pair{"theme", &theme_document}}) {
        const fs::path file = dir / (std::string(kind) + ".json");
        std::size_t size = 0;
        {
            const std::string text = make();
            size = text.size();
            std::ofstream(file, std::ios::binary) << text;
        }
        const bool theme = std::string(kind) == "theme";
        const std::size_t ours = measure(argv[0], theme ? "theme" : "records", file);
        // The ordered DOM looks every key up among those before it: a million keys take hours.
        const std::size_t dom = theme ? 0 : measure(argv[0], "dom", file);
        if (ours == 0) {
            ++failed;
            continue;
        }
        const double ratio = static_cast<double>(ours) / static_cast<double>(size);
        std::fprintf(stderr, "record_reader %s: %.1f MB document, records %.1f MB peak, nlohmann DOM %.1f MB peak\n",
                     kind, size / 1e6, ours / 1e6, dom / 1e6);
        std::printf("record_reader_%s ratio=%.2f target=<=%.0f %s\n", kind, ratio, kTarget,
                    ratio <= kTarget ? "met" : "missed");
    }
    fs::remove_all(dir);
    return failed == 0 ? 0 : 1;
}
