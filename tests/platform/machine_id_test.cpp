/*
 * Checks how the machine identifier and the processor description are read. An identifier comes
 * from the first candidate file whose trimmed content is not empty. A description comes from the
 * first processor block of cpuinfo text, or from PROCESSOR_IDENTIFIER when that is set. The
 * environment test saves and restores that variable, so later tests see it unchanged.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/machine_id.h"
#include "support/temp_dir.h"

TEST(MachineIdentifier, FirstNonEmptyFileTrimmed) {
    TempDir dir;
    const std::filesystem::path first = dir / "etc-machine-id", second = dir / "dbus-machine-id";
    const std::filesystem::path candidates[] = {first, second};

    EXPECT_EQ(machine_identifier_from(candidates), "");  // neither exists

    write_file(second, "  0f1e2d3c4b5a69788796a5b4c3d2e1f0\n");
    EXPECT_EQ(machine_identifier_from(candidates), "0f1e2d3c4b5a69788796a5b4c3d2e1f0");

    write_file(first, "\n");  // present but empty (a fresh image): the second one still counts
    EXPECT_EQ(machine_identifier_from(candidates), "0f1e2d3c4b5a69788796a5b4c3d2e1f0");

    write_file(first, "aaaabbbbccccddddeeeeffff00001111\n");
    EXPECT_EQ(machine_identifier_from(candidates), "aaaabbbbccccddddeeeeffff00001111");
}

TEST(ProcessorDescription, FromTheFirstProcessorOfCpuinfo) {
    const char* two_cpus =
        "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\n"
        "model name\t: Intel(R) Core(TM) i7-8700\nstepping\t: 10\ncpu MHz\t\t: 3192.001\n\n"
        "processor\t: 1\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\n"
        "stepping\t: 11\ncpu MHz\t\t: 800.000\n\n";
    // Stepping 10 comes from the first block; the second block's 11 is ignored, and the vendor
    // follows the comma.
    EXPECT_EQ(processor_description_from_cpuinfo(two_cpus), "Family 6 Model 158 Stepping 10, GenuineIntel");
    // A processor without these fields (some ARM kernels) gives nothing rather than something made up.
    EXPECT_EQ(processor_description_from_cpuinfo("processor\t: 0\nBogoMIPS\t: 48.00\nCPU part\t: 0xd08\n"), "");
    EXPECT_EQ(processor_description_from_cpuinfo(""), "");
}

TEST(ProcessorDescription, EnvironmentVariableWins) {
    // Copied into a string at once, since the setenv calls below may invalidate the pointer getenv
    // returned.
    const char* before = std::getenv("PROCESSOR_IDENTIFIER");
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;

    ::setenv("PROCESSOR_IDENTIFIER", "Intel64 Family 6 Model 158 Stepping 10, GenuineIntel", 1);
    EXPECT_EQ(processor_description(), "Intel64 Family 6 Model 158 Stepping 10, GenuineIntel");
    ::setenv("PROCESSOR_IDENTIFIER", "bad \xff byte", 1);
    // A set value holding such a byte gives an empty text rather than being passed on.
    EXPECT_EQ(processor_description(), "");
    if (saved)
        ::setenv("PROCESSOR_IDENTIFIER", saved->c_str(), 1);
    else
        ::unsetenv("PROCESSOR_IDENTIFIER");
}
