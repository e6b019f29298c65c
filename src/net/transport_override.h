// The transport override: tests and the demo point the launcher's fixed host names at a loopback
// server. Only the test build of the core defines these functions; the shipped build has no override
// and no way to set one, so calling them from shipped code does not link.
//
// Without an override the test build sends every request to a loopback port that refuses it, so a
// test never reaches a real host. While an override is installed every request:
//   - connects hosts of the map (port 443) to 127.0.0.1:port instead of resolving them;
//   - is refused, before any name look-up, when its host is not in the map (redirects included);
//   - trusts ca_file, ignores proxies;
//   - has its time-outs multiplied by timeout_scale, but not below 3 s (so the 10/15/30/60/120 s
//     paths run in a few seconds, and a TLS handshake on a busy test machine still has room).
#pragma once

#include <filesystem>
#include <map>
#include <string>

struct TransportOverride {
    std::map<std::string, int> hosts;  // host name -> loopback port
    std::filesystem::path ca_file;
    double timeout_scale = 1.0;
};

void set_transport_override(TransportOverride override);
void clear_transport_override();
