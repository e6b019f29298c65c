// The launch thread and the pipeline it runs: the session, the Java runtime, the client, the loader
// with the mod pack, the instance and the command line, and last the game itself. Each stage reports
// through "game:progress"; a failure ends the launch with "game:state" "idle" and "game:error".
#pragma once

#include "core/result.h"
#include "game/launch_job.h"
#include "game/launch_steps.h"

// Runs on the launch thread and blocks it for the whole installation. Nothing done before a failing
// stage is undone.
Status launch_pipeline(const LaunchJob& job, const LaunchSteps& steps);

// The body of the launch thread: the pipeline, then, on a failure, the flags cleared and the page
// told. Clears the launch's busy flag however it ends; on a failure it lets the game folder's lock go
// too (a game that started keeps it until it ends).
void run_launch_thread(LaunchJob job, LaunchSteps steps);
