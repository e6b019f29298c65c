// Result<T>: a value or a human-readable error text. The project's one way of reporting a failure
// across a function boundary; exceptions stay inside the libraries that throw them.
#pragma once

#include <expected>
#include <string>
#include <utility>

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected<std::string>(std::move(text)); }
