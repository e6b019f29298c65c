// What HttpClient asks of the transport before each request. The shipped build answers "nothing to
// change"; the test build applies the override of transport_override.h.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "core/result.h"

using CURL = void;

// What the options set on a handle point to: the handle's owner keeps it until the handle's next
// request (many handles may run on one thread).
using TransportState = std::shared_ptr<void>;

// Sets connect-to, CA and proxy options on the handle for this address, or refuses the request.
Status transport_prepare(CURL* handle, const std::string& url, TransportState& state);
// A time-out as the transport wants it.
std::chrono::milliseconds transport_timeout(std::chrono::milliseconds configured);
