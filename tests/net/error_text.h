// The error text of a Result, or "" when it holds a value.
#pragma once

#include <expected>
#include <string>

template <class T>
std::string error_text(const std::expected<T, std::string>& r) {
    return r ? std::string() : r.error();
}
