// The floor of the home-screen benchmark: a bare WebKitGTK window of the launcher's size showing the
// same picture and the same seven birds of the "sunrise" effect, nothing else.
//
//   bench_bare_window <picture> <effects stylesheet>
//
// The picture covers the area the launcher's hero covers (right of the 56 px side bar, below the
// 44 px title bar) and the birds use the page's own stylesheet of the particle layers, placed by the
// same formula as the page's, so both windows animate the same thing over the same pixels.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string read_text(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string page(const std::string& effects_css, const std::string& picture_name) {
    std::string birds;
    for (int i = 0; i < 7; ++i) {
        // The "sunrise" formula: left 20 + 9i %, top 18 + (i mod 4) × 7 %, delay 1.2i s, duration 11 + i s.
        char style[200];
        std::snprintf(style, sizeof style, "left:%d%%;top:%d%%;animation-delay:%gs;animation-duration:%ds", 20 + 9 * i,
                      18 + (i % 4) * 7, 1.2 * i, 11 + i);
        birds += std::string("<span class=\"fx-bird\" style=\"") + style + "\"></span>";
    }
    return "<!doctype html><html><head><meta charset=\"utf-8\"><style>"
           "html,body{margin:0;height:100%;overflow:hidden;background:#0d0f14}"
           ".hero{position:absolute;left:56px;top:44px;right:0;bottom:0;overflow:hidden;background:#0b0c10}"
           ".hero-bg{position:absolute;inset:0;width:100%;height:100%;object-fit:cover}" +
           effects_css + "</style></head><body><div class=\"hero\"><img class=\"hero-bg\" alt=\"\" src=\"" +
           picture_name + "\"><div class=\"fx fx-sunrise\">" + birds + "</div></div></body></html>";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_bare_window <picture> <effects stylesheet>\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    GFile* picture = g_file_new_for_path(argv[1]);
    GFile* folder = g_file_get_parent(picture);
    char* base = g_file_get_uri(folder);
    char* name = g_file_get_basename(picture);
    const std::string base_uri = std::string(base) + "/";

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare window");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 720);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page(read_text(argv[2]), name).c_str(), base_uri.c_str());

    g_free(name);
    g_free(base);
    g_object_unref(folder);
    g_object_unref(picture);
    gtk_main();
    return 0;
}
