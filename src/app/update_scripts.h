// The scripts that replace the launcher's executable once it has ended.
#pragma once

#include <string>
#include <string_view>

// The Linux replacement script, fixed text. Its arguments: the launcher's process id, the verified
// new executable (staged beside the old one), the executable, and the script's own folder. It waits
// at most 60 s for the process to end, renames the new file over the executable, starts it detached
// and removes its folder; after the wait it gives up, removing the staged file and its folder.
std::string_view linux_update_script();

// The Windows pair: a batch file that waits for the executable to become deletable, moves the new
// one into its place, starts it and removes the update files, and the starter that runs it without
// a window. UTF-8, CRLF after every line; the paths are written inside double quotes as given.
struct WindowsUpdateScripts {
    std::string bat;
    std::string vbs;
};
WindowsUpdateScripts windows_update_scripts(std::string_view exe, std::string_view new_exe,
                                            std::string_view vbs, std::string_view bat, std::string_view dir);
