/*
 * feed appends the input to pending_ one line-feed-ended piece at a time, cuts pending_ whenever
 * it outgrows max_line_, and hands each finished line to deliver; finish hands over the unended
 * rest. deliver alone removes line endings, repairs UTF-8 and drops blank lines before on_line_
 * sees anything.
 */
#include "game/output_lines.h"

#include "core/text.h"

namespace {

// A UTF-8 continuation byte has the form 10xxxxxx.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

void OutputLines::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t lf = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, lf == std::string_view::npos ? bytes.size() : lf + 1);
        bytes.remove_prefix(piece.size());
        pending_.append(piece);
        // The trailing line feed is not counted, so a line of exactly max_line_ bytes plus its
        // line feed is delivered whole rather than cut.
        const std::size_t ending = pending_.ends_with('\n') ? 1 : 0;
        while (pending_.size() - ending > max_line_) {
            // Cut before a character that started within the last three bytes, so a split never
            // breaks a valid sequence into two replacement characters.
            std::size_t cut = max_line_;
            // Example with max_line_ 4: "ab" then a three-byte character at 2..4; bytes 4 and 3
            // are continuations, 2 is its lead, so cut becomes 2 and "ab" goes out alone.
            for (int back = 0; back < 3 && cut > 0 && is_continuation(pending_[cut]); ++back) --cut;
            // A cut of zero would erase nothing and the loop would never end; with no lead byte
            // found, the cut falls back to max_line_.
            if (cut == 0 || is_continuation(pending_[cut])) cut = max_line_;
            deliver(std::string_view(pending_).substr(0, cut));
            pending_.erase(0, cut);
        }
        if (ending) {
            deliver(pending_);
            pending_.clear();
        }
    }
}

void OutputLines::finish() {
    if (!pending_.empty()) deliver(pending_);
    pending_.clear();
}

void OutputLines::deliver(std::string_view raw) {
    // The line feed goes first, so only a carriage return right before it is removed.
    if (raw.ends_with('\n')) raw.remove_suffix(1);
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    std::string line = to_valid_utf8(raw);
    if (is_blank(line)) return;
    on_line_(std::move(line));
}
