/*
 * Builds the scripts that put a new executable in place once the launcher has ended: fixed shell
 * text that takes every path as an argument, and for Windows a batch file with the paths written
 * in, plus a VBScript line that starts it hidden.
 */
#include "app/update_scripts.h"

std::string_view linux_update_script() {
    // Every path arrives as an argument and is only ever expanded inside double quotes: nothing a
    // folder name holds can become part of a command.
    static constexpr std::string_view kScript = R"(#!/bin/sh
pid=$1
new=$2
exe=$3
dir=$4
tries=0
while kill -0 "$pid" 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt 60 ]; then
        rm -f -- "$new"
        rm -rf -- "$dir"
        exit 1
    fi
    sleep 1
done
if ! mv -f -- "$new" "$exe"; then
    rm -f -- "$new"
fi
rm -rf -- "$dir"
"$exe" </dev/null >/dev/null 2>&1 &
exit 0
)";
    return kScript;
}

WindowsUpdateScripts windows_update_scripts(std::string_view exe, std::string_view new_exe,
                                            std::string_view vbs, std::string_view bat, std::string_view dir) {
    auto quoted = [](std::string_view path) { return "\"" + std::string(path) + "\""; };
    WindowsUpdateScripts out;
    // Each pass pauses about a second with ping. The loop only moves on once the old executable
    // could be deleted, and it sets no limit on passes.
    const std::string lines[] = {
        "@echo off",
        ":wait",
        "ping 127.0.0.1 -n 2 > nul",
        "del " + quoted(exe) + " 2>nul",
        "if exist " + quoted(exe) + " goto wait",
        "move /y " + quoted(new_exe) + " " + quoted(exe),
        "start \"\" " + quoted(exe),
        "del /f /q \"%~f0\"",
        "del /f /q " + quoted(vbs),
        "rmdir /q " + quoted(dir),
    };
    for (const auto& line : lines) out.bat += line + "\r\n";
    // In VBScript, "" inside a string is one quote, so the batch path reaches Run quoted. 0 hides
    // the window and False returns without waiting.
    out.vbs = "CreateObject(\"Wscript.Shell\").Run \"\"\"" + std::string(bat) + "\"\"\", 0, False\r\n";
    return out;
}
