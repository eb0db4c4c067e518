/*
 * Converts collections and their entries to JSON and back, and maps a collection kind to its
 * platform. Writing and reading use the same keys and the same enum text tables, so a key changed
 * on one side must change on the other. Reading falls back to defaults for several missing or
 * malformed members instead of rejecting the record.
 */
#include "engines/collection_records.hpp"

#include "util/record_members.hpp"

namespace orvanta {

// Kinds other than the two YouTube ones count as Bilibili, so a new kind for another platform has
// to be added here. list_collection picks its listing function by this result.
Platform collection_platform(CollectionKind kind) {
    return kind == CollectionKind::youtube_playlist || kind == CollectionKind::youtube_channel
               ? Platform::youtube
               : Platform::bilibili;
}

Json to_json(const CollectionEntry& entry) {
    Json value = Json::object();
    value["index"] = entry.index;
    value["title"] = entry.title;
    // Tests whether a duration is present, not its value: a known 0 is written as 0 and an unknown
    // one as null.
    value["duration"] = entry.duration ? Json(*entry.duration) : Json(nullptr);
    value["cover"] = entry.cover;
    value["url"] = entry.url;
    value["bvid"] = entry.bvid;
    value["page"] = entry.page;
    value["available"] = entry.available;
    value["unavailableReason"] = entry.unavailable_reason;
    return value;
}

template <>
CollectionEntry from_json(const Json& value) {
    CollectionEntry entry;
    // Taken as stored, not renumbered from the entry's place in the array.
    entry.index = json::as_integer(json::get(value, "index"));
    entry.title = json::text_of(value, "title");
    entry.duration = record::number_member(value, "duration");
    entry.cover = json::text_of(value, "cover");
    entry.url = json::text_of(value, "url");
    entry.bvid = json::text_of(value, "bvid");
    entry.page = json::as_integer(json::get(value, "page"));
    // An entry is available unless the record says otherwise.
    const Json* available = json::get(value, "available");
    // Only an explicit boolean false makes an entry unavailable; a missing member, null or the
    // string "false" all read as available.
    entry.available = !available || !available->is_boolean() || available->get<bool>();
    entry.unavailable_reason = json::text_of(value, "unavailableReason");
    return entry;
}

Json to_json(const Collection& collection) {
    Json value = Json::object();
    // Derived from the kind and not read back by from_json, so changing it in a record has no
    // effect there.
    value["platform"] = platform_key(collection_platform(collection.kind));
    value["kind"] = enum_text(COLLECTION_KIND_TEXTS, collection.kind);
    value["id"] = collection.id;
    value["title"] = collection.title;
    value["owner"] = collection.owner;
    value["total"] = collection.total ? Json(*collection.total) : Json(nullptr);
    value["end"] = enum_text(LISTING_END_TEXTS, collection.end);
    value["stoppedReason"] = collection.stopped_reason;
    Json entries = Json::array();
    for (const CollectionEntry& entry : collection.entries) entries.push_back(to_json(entry));
    value["entries"] = std::move(entries);
    return value;
}

template <>
Collection from_json(const Json& value) {
    Collection collection;
    // A missing or unknown kind reads as pages, which collection_platform counts as Bilibili.
    collection.kind =
        enum_value(COLLECTION_KIND_TEXTS, json::text_of(value, "kind")).value_or(CollectionKind::pages);
    collection.id = json::text_of(value, "id");
    collection.title = json::text_of(value, "title");
    collection.owner = json::text_of(value, "owner");
    // The number check keeps a missing or null total unset, so it does not turn into a count.
    if (record::number_member(value, "total")) collection.total = json::as_integer(json::get(value, "total"));
    // Without an entries array the collection stays empty, and elements that are not objects are
    // skipped while the rest keep their order.
    if (const Json* entries = json::get(value, "entries"); entries && entries->is_array())
        for (const Json& entry : *entries)
            if (entry.is_object()) collection.entries.push_back(from_json<CollectionEntry>(entry));
    // A record with no end, or one whose text is not in the table, reads as a complete listing.
    collection.end =
        enum_value(LISTING_END_TEXTS, json::text_of(value, "end")).value_or(ListingEnd::complete);
    collection.stopped_reason = json::text_of(value, "stoppedReason");
    return collection;
}

}  // namespace orvanta
