// What HttpClient asks of the transport before each request. The shipped build answers "nothing to
// change"; the test build applies the override of transport_override.h.
#pragma once

#include <chrono>
#include <string>

#include "core/result.h"

using CURL = void;

// Sets connect-to, CA and proxy options on the handle for this address, or refuses the request.
Status transport_prepare(CURL* handle, const std::string& url);
// A time-out as the transport wants it.
std::chrono::milliseconds transport_timeout(std::chrono::milliseconds configured);
