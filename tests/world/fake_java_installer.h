// The installer role of the fake Java program: given "-Xmx2G -jar <jar> --installClient <folder>", it
// does what NeoForge's installer would, as the "jar" (a JSON document of instructions) says:
//
//   {"stdout_bytes": 1048576,                     output first, to prove both pipes are drained
//    "files": [["versions/x/x.json", "<hex>"]],   written below the folder
//    "hold_at": "/path/fifo",                     optional: once the files are written, its process
//                                                 id is written into this FIFO and the run waits
//                                                 there until it is killed
//    "stderr_hex": "<hex>",                       then written to standard error
//    "exit": 0}
//
// Like the real installer it refuses a folder without "launcher_profiles.json".
#pragma once

// `handled` tells whether the arguments were an installer run; the result is then its exit code.
int run_installer_role(int argc, char** argv, bool& handled);
