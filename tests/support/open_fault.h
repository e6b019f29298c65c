// OpenFault: while it lives, the first open() that creates a file directly in `folder` fails with
// `error`, as the system would fail it (no descriptor to spare, a stale network file, no space): an
// error met at one entry of an unpacking, whatever the system would really give there. The process's
// open() is replaced for that (open_fault.cpp); without a fault armed it is the system's own.
//
//   OpenFault fault(dest / "config", EMFILE);   // the next file created in dest/config fails
#pragma once

#include <filesystem>

class OpenFault {
public:
    OpenFault(const std::filesystem::path& folder, int error);
    ~OpenFault();
    OpenFault(const OpenFault&) = delete;
    OpenFault& operator=(const OpenFault&) = delete;

    // Whether the fault was met.
    bool met() const;
};
