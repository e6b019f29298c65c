// What identifies this machine in the login fingerprint: the system's machine id and a description of
// its processor. Both are read without starting any program; either may be empty.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

// The first readable, non-empty of /etc/machine-id and /var/lib/dbus/machine-id, white space trimmed;
// empty when neither gives anything.
std::string machine_identifier();
std::string machine_identifier_from(std::span<const std::filesystem::path> candidates);

// The environment variable PROCESSOR_IDENTIFIER when it is set and valid UTF-8, else the description
// made from /proc/cpuinfo.
std::string processor_description();

// "Family 6 Model 158 Stepping 10, GenuineIntel" from the first processor of a /proc/cpuinfo text:
// only fields that do not change while the machine runs (no clock figures). Empty when the text has
// none of them.
std::string processor_description_from_cpuinfo(std::string_view cpuinfo);
