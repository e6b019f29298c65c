// OutputLines: cuts a stream of the game's output bytes into the lines the page sees.
//
// A line ends at a line feed; one line feed and then one carriage return before it are removed (a
// lone carriage return does not end a line). Invalid UTF-8 is replaced with U+FFFD rather than ending
// the stream, and a line longer than the limit is cut at a character boundary, so a stream without
// line feeds never grows without bound. Lines that are blank after trimming white space are dropped;
// the others are kept untrimmed.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

class OutputLines {
public:
    static constexpr std::size_t kMaxLine = 1024 * 1024;

    explicit OutputLines(std::function<void(std::string)> on_line, std::size_t max_line = kMaxLine)
        : on_line_(std::move(on_line)), max_line_(max_line) {}

    void feed(std::string_view bytes);
    // The end of the stream: what is left is the last line.
    void finish();

private:
    void deliver(std::string_view raw);

    std::function<void(std::string)> on_line_;
    std::size_t max_line_;
    std::string pending_;
};
