// Native dialogs on the main loop: file choosers (GtkFileChooserNative, so a desktop portal is used
// where there is one) and the non-blocking message box behind the page's alert.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "core/host.h"

enum class ChooserKind { OpenFile, PickFolder, SaveFile };

// Shows the chooser and calls done once with the choice. A location without a local path (a remote
// or virtual file) is Kind::NotPlainPath.
void show_file_chooser(GtkWindow* parent, ChooserKind kind, const std::vector<FileFilter>& filters,
                       const std::string& proposed_name, std::function<void(DialogChoice)> done);

// "*.png" as a pattern that matches any letter case ("*.[pP][nN][gG]"): GTK 3's patterns are
// case-sensitive.
std::string case_insensitive_pattern(const std::string& extension);

// Shows a message box and returns at once; on_closed runs when the player closes it.
void show_message_box(GtkWindow* parent, const std::string& title, const std::string& text,
                      std::function<void()> on_closed);
