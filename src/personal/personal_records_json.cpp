/*
 * Specialises record_spec for the two personalisation records that cross the page bridge; each
 * table is a function-local static, built on the first call and shared by every later one.
 */
#include "personal/personal_records_json.h"

// Both fields of SkinPayloadIn must be present.
template <>
const RecordSpec<SkinPayloadIn>& record_spec<SkinPayloadIn>() {
    static const RecordSpec<SkinPayloadIn> spec{"SkinPayloadIn", {
        required("dataUrl", &SkinPayloadIn::dataUrl),
        required("model", &SkinPayloadIn::model),
    }};
    return spec;
}

// Every WorkshopItem field is required except preview, which may be absent, and liked, which
// becomes false when missing.
template <>
const RecordSpec<WorkshopItem>& record_spec<WorkshopItem>() {
    static const RecordSpec<WorkshopItem> spec{"WorkshopItem", {
        required("id", &WorkshopItem::id),
        required("title", &WorkshopItem::title),
        required("author", &WorkshopItem::author),
        required("description", &WorkshopItem::description),
        required("theme", &WorkshopItem::theme),
        optional_field("preview", &WorkshopItem::preview),
        required("likes", &WorkshopItem::likes),
        required("downloads", &WorkshopItem::downloads),
        required("created", &WorkshopItem::created),
        required("installed", &WorkshopItem::installed),
        defaulted("liked", &WorkshopItem::liked, false),
    }};
    return spec;
}
