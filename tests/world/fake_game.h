// The fake Java runtime's game role. The game is the only run that receives the session in
// VELMORAN_AUTH_TOKEN; it then plays the script named by VELMORAN_FAKE_GAME_SCRIPT, one command a
// line (texts take the escapes \n \r \t \\ and \xHH, so a script can hold any byte):
//
//   out <text>                 the text on standard output, as it is (no line feed added)
//   err <text>                 the same on standard error
//   repeat <count> out|err <text>
//   sleep <ms>
//   wait-file <path>           until the file exists (the test decides when the game ends)
//   touch <path>               makes an empty file (the test sees the game got this far)
//   exit <code>                ends with this code (0 at the end of the script)
//   signal <n>                 dies of signal n
//
// Without a script (the demo) it greets on both streams, runs for VELMORAN_FAKE_GAME_SECONDS
// (default 20) and ends with 0.
#pragma once

#include <string>
#include <string_view>

bool is_fake_game_run();
int run_fake_game();

// Decodes a script text.
std::string unescape_script_text(std::string_view text);
