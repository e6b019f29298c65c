// Starting a program that must outlive the launcher.
#pragma once

#include <string>
#include <vector>

#include "core/result.h"

// Starts argv[0] (a path; no search) with these arguments in a session of its own, its standard
// streams on /dev/null and no descriptor of ours; it is not waited for. The system's error text when
// it cannot be started.
Status spawn_detached(const std::vector<std::string>& argv);
