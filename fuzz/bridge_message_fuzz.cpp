// libFuzzer target for the page bridge's message reader. The first byte says whether "test" messages
// are allowed; the rest is the message. The reply envelopes of what it reads (or of its refusal)
// must parse back to the same text or value.
#include "fuzz_check.h"
#include "shell/bridge_protocol.h"

#include <string>
#include <string_view>

namespace {
// The run's key in the seeds: a fixed value of the real length.
const std::string kKey(64, 'a');
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    auto message = read_page_message(text, kKey, (data[0] & 1) != 0);
    if (!message) {
        Json envelope = Json::parse(reply_error(message.error()), nullptr, false);
        FUZZ_CHECK(!envelope.is_discarded());
        FUZZ_CHECK(envelope["ok"] == false);
        FUZZ_CHECK(envelope["error"] == message.error());
        return 0;
    }
    FUZZ_CHECK(message->args.is_object());
    Json envelope = Json::parse(reply_ok(dump_compact(message->args)), nullptr, false);
    FUZZ_CHECK(!envelope.is_discarded());
    FUZZ_CHECK(envelope["value"] == message->args);
    Json named = Json::parse(reply_error(message->name), nullptr, false);
    FUZZ_CHECK(!named.is_discarded() && named["error"] == message->name);
    return 0;
}
