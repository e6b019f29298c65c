// The peak resident memory of this process, measured from a point the test chooses: a test that
// checks a reader stays small looks at what it used, not how long it took.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

// Starts a new peak at what the process holds now (the kernel's "VmHWM" is reset).
inline void reset_peak_memory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// The peak since the last reset_peak_memory(), in bytes.
inline std::uint64_t peak_memory_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;  // in kB
    return 0;
}

// The resident memory now, in bytes.
inline std::uint64_t resident_memory_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// The sanitizers' allocator pads every block and keeps freed ones aside for a while, so what a step
// adds to the peak is several times what it adds in the shipped build: a bound on it widens by this.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::uint64_t kSanitizedMemoryFactor = 4;
#else
inline constexpr std::uint64_t kSanitizedMemoryFactor = 1;
#endif
