/*
 * Decodes each embedded PNG whose key starts with "/icon-" and gives the window the whole set at
 * once; any file that fails to decode is skipped.
 */
#include "shell/window_icons.h"

#include "shell/embedded_file.h"
#include "shell/gobject_ptr.h"

void set_window_icons(GtkWindow* window) {
    GList* icons = nullptr;
    for (const auto& file : embedded_icon_files()) {
        if (!file.key.starts_with("/icon-")) continue;
        GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
        if (!loader || !gdk_pixbuf_loader_write(loader.get(), file.bytes.data(), file.bytes.size(), nullptr) ||
            !gdk_pixbuf_loader_close(loader.get(), nullptr))
            continue;
        if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get()))
            icons = g_list_append(icons, g_object_ref(pixbuf));
    }
    gtk_window_set_icon_list(window, icons);
    g_list_free_full(icons, g_object_unref);
}
