// The script the shell puts into our page's top frame before any of the page's own scripts run.
#pragma once

#include <string>
#include <string_view>

inline constexpr std::string_view kBridgeHandlerName = "velmoran";

// The bridge (window.__velmoran), the event entry the shell calls, the alert and confirm
// replacements and the link rule of the opener. run_key is hex, so it is safe inside the text.
std::string bridge_script(std::string_view run_key);
