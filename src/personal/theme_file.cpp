#include "personal/theme_file.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/base64.h"
#include "core/json.h"
#include "core/records_json.h"
#include "core/file_name.h"
#include "core/text.h"
#include "core/text_bounds.h"

namespace {

FieldSpec<VlStyle> colours_field();

}  // namespace

template <>
const RecordSpec<VlStyle>& record_spec<VlStyle>() {
    // The array form is exactly [name, author, colors, background]: no member may be left out there.
    static const RecordSpec<VlStyle> spec{"VlStyle", {
        optional_field("name", &VlStyle::name).no_array_default(),
        optional_field("author", &VlStyle::author).no_array_default(),
        colours_field(),
        optional_field("background", &VlStyle::background).no_array_default(),
    }};
    return spec;
}

template <>
const RecordSpec<ImportResult>& record_spec<ImportResult>() {
    static const RecordSpec<ImportResult> spec{"ImportResult", {
        required("theme", &ImportResult::theme),
        optional_field("backgroundId", &ImportResult::backgroundId),
    }};
    return spec;
}

namespace {

std::optional<std::size_t> colour_index(std::string_view key) {
    for (std::size_t i = 0; i < kThemeColours.size(); ++i)
        if (key == kThemeColours[i].key) return i;
    return std::nullopt;
}

// "colors" is a fixed record of twelve texts, not a map: a file may carry any number of other members,
// and keeping them would cost many times the file's size for nothing.
FieldSpec<VlStyle> colours_field() {
    using namespace record_detail;
    FieldSpec<VlStyle> field;
    field.key = "colors";
    field.read = [](const Reader& r, const Node& n, VlStyle& style) -> ReadStatus {
        if (n.kind() == Node::Kind::Null) {
            style.colors.reset();
            return {};
        }
        if (n.kind() != Node::Kind::Object) return r.invalid_type(n, "a map");
        ThemeColours colours;
        for (Node key = n.first_child(); key.index() != n.children_end();) {
            const Node value = key.next();
            if (const auto index = colour_index(key.text()))
                if (auto read = read_scalar(r, value, colours[*index]); !read) return read;
            key = value.next();
        }
        style.colors = std::move(colours);
        return {};
    };
    field.write = [](const VlStyle& style) {
        if (!style.colors) return Json(nullptr);
        Json object = Json::object();
        for (std::size_t i = 0; i < kThemeColours.size(); ++i) object[kThemeColours[i].key] = (*style.colors)[i];
        return object;
    };
    field.absent = [](const VlStyle& style) { return !style.colors.has_value(); };
    field.object_fill = [](VlStyle& style, const ReadContext&) { style.colors.reset(); };
    return field;
}

}  // namespace

FileFilter vlstyle_filter() { return FileFilter{"Velmoran Style", {"vlstyle"}, {}}; }

std::string write_vlstyle(const UserTheme& theme, const std::optional<std::string>& background_bytes,
                          std::string_view media_type) {
    Json colours = Json::object();
    for (const ThemeColour& colour : kThemeColours) colours[colour.key] = theme.*colour.member;
    Json file = Json::object();
    file["format"] = 1;
    file["name"] = theme.name;
    file["author"] = theme.author;
    file["colors"] = std::move(colours);
    // The media type tells an importing launcher whether a video comes: it keeps that under its own
    // ending, where the page plays it. Older launchers never look at the type.
    file["background"] = background_bytes ? Json(make_data_url(media_type, *background_bytes)) : Json(nullptr);
    return dump_pretty(file);
}

Result<VlStyle> read_vlstyle(std::string_view text) { return read_record_text<VlStyle>(text, ReadContext{}); }

UserTheme theme_from_vlstyle(const VlStyle& style) {
    UserTheme theme;
    theme.name = style.name.value_or("Моя тема");
    theme.author = style.author.value_or("неизвестный");
    if (style.colors)
        for (std::size_t i = 0; i < kThemeColours.size(); ++i) theme.*kThemeColours[i].member = (*style.colors)[i];
    return theme;
}

std::string proposed_theme_file_name(std::string_view theme_name) {
    // A line break or an escape sequence has no place in a file name the player is offered.
    std::string name = without_control_characters(theme_name);
    for (char& c : name)
        if (c == ' ' || c == '/') c = '_';
    return fit_file_name(name + ".vlstyle");
}
