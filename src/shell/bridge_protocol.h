// The page bridge's messages, both ways, as plain data.
//
// Page to shell, one JSON object per message, always with the run's key:
//   {"key":K, "kind":"invoke", "cmd":name, "args":{…}}   a launcher command
//   {"key":K, "kind":"listen", "event":name}             an event subscription
//   {"key":K, "kind":"shell",  "op":name, "args":{…}}    one of the shell's own operations
// Shell to page, the reply of each message: {"ok":true,"value":…} or {"ok":false,"error":"text"},
// which the page's bridge turns into a resolved value or a rejection with the plain text. Events go
// to the page as two strings (name, payload JSON) handed over as function arguments, never as source.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

struct PageMessage {
    enum class Kind { Invoke, Listen, Shell, Test };
    Kind kind;
    std::string name;  // the command, event or operation
    Json args = Json::object();
};

// A fresh per-run key: 32 random bytes as hex.
std::string make_run_key();

// Reads one message. A message without the run's key, or of an unknown shape, is refused with a
// text for the page; "test" messages are read only when the caller allows them (the test build).
Result<PageMessage> read_page_message(std::string_view json_text, std::string_view run_key, bool allow_test);

// The reply envelopes. value_json is already compact JSON and is copied in without parsing it again
// (a background's data URL can be tens of megabytes).
std::string reply_ok(std::string_view value_json);
std::string reply_error(std::string_view text);

// U+2028 and U+2029 written as \u escapes, so the text stays valid wherever a script reads it.
std::string escape_line_separators(std::string text);
