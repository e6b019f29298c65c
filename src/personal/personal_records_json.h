// Field tables of the personalisation records that cross the page bridge.
#pragma once

#include "core/record_reader.h"
#include "core/records_json.h"
#include "personal/personal_records.h"

template <> const RecordSpec<SkinPayloadIn>& record_spec<SkinPayloadIn>();
template <> const RecordSpec<WorkshopItem>& record_spec<WorkshopItem>();
