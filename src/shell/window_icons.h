// The window's icons (16, 32, 48 and 256 pixels), decoded from the PNGs stored in the executable.
#pragma once

#include <gtk/gtk.h>

void set_window_icons(GtkWindow* window);
