// The shipped transport: requests go where their address says, with the configured time-outs.
#include "net/transport.h"

Status transport_prepare(CURL*, const std::string&, TransportState&) { return {}; }

std::chrono::milliseconds transport_timeout(std::chrono::milliseconds configured) { return configured; }
