/*
 * Converts job records, stream preferences, queue entries, requests and replies to and from JSON,
 * and applies updates to a record. A record carries `members`, the names it has in the order they
 * are written: reading fills the list, JobRecord::mark extends it, and to_json and to_public_json
 * walk it and fetch each value by name. A field that is set without its name being marked is
 * therefore not written. Names unknown to read_member are kept in `extra` and written back from
 * there.
 */
#include "jobs/job_records.hpp"
#include "util/translate.hpp"

#include <algorithm>
#include <initializer_list>
#include <limits>

#include "config/paths.hpp"
#include "util/text.hpp"

namespace orvanta {

// The phase as the translations know it.
static_assert(AWAITING_PARSE_PHASE == ORV_TRANSLATE_NOOP("JobPhase", "等待解析"));

// The words the job list shows for a job's state where no phase says more, marked here so that they
// are translated with the phases, in the same context.
[[maybe_unused]] constexpr const char* JOB_STATE_WORDS[] = {
    ORV_TRANSLATE_NOOP("JobPhase", "等待下载"), ORV_TRANSLATE_NOOP("JobPhase", "下载中"),
    ORV_TRANSLATE_NOOP("JobPhase", "已暂停"),   ORV_TRANSLATE_NOOP("JobPhase", "已完成"),
    ORV_TRANSLATE_NOOP("JobPhase", "失败"),     ORV_TRANSLATE_NOOP("JobPhase", "已取消"),
};

namespace {

// Writes a whole figure as a JSON integer and others as a floating-point number. The bounds lie
// just inside the 64-bit range (about 9.22e18), because casting a double beyond that range is
// undefined; a larger figure, or NaN, which fails both comparisons, stays a double.
Json figure_json(const Figure& figure) {
    if (figure.whole && figure.value >= -9.2e18 && figure.value <= 9.2e18)
        return static_cast<std::int64_t>(figure.value);
    return figure.value;
}

// The JSON type decides how the figure is built: 5 goes through the integer branch, 5.0 through
// the other. A value that yields no number counts as 0.
Figure figure_of(const Json* value) {
    if (value && (value->is_number_integer() || value->is_number_unsigned()))
        return Figure(json::as_integer(value));
    return Figure(json::as_number(value).value_or(0.0));
}

// Missing and null both mean that no number is set. A DownloadRequest reads its bounds
// differently: there an unreadable value becomes NaN instead of nothing.
std::optional<double> optional_number(const Json* value) {
    if (!value || value->is_null()) return std::nullopt;
    return json::as_number(value);
}

// The order here is the order in the JSON. "filename", "extras", "nameTemplate" and "nameFields"
// are left out on purpose of the list's role: they appear in a record only once they are marked or
// read. A name may stand here once only, since to_json appends without looking for duplicates.
constexpr std::string_view NEW_JOB_MEMBERS[] = {
    "id",
    "platform",
    "state",
    "phase",
    "progress",
    "title",
    "quality",
    "token",
    "videoKey",
    "audioKey",
    "container",
    "strategy",
    "playerClient",
    "formatExpression",
    "downloadDir",
    "sourceUrl",
    "videoPreference",
    "audioPreference",
    "sourceStart",
    "sourceEnd",
    "created",
    "updated",
    "speed",
    "eta",
    "downloaded",
    "total",
    "error",
    "output",
    "stopMode",
};

// The members only the job itself needs, and those nobody outside the table sees.
constexpr std::string_view PRIVATE_MEMBERS[] = {"playerClient",    "sourceUrl",       "strategy",
                                                "videoPreference", "audioPreference", "formatExpression",
                                                "videoKey",        "audioKey",        "nameTemplate",
                                                "nameFields"};
// Dropped from the public form even when private members are asked for, and from the stored form
// as well. "lastLines" has no field in the record; read from JSON it lands in `extra` and is held
// back here by its name.
constexpr std::string_view HIDDEN_MEMBERS[] = {"stopMode", "lastLines", "token"};

template <std::size_t N>
bool listed(const std::string_view (&names)[N], std::string_view name) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// The value of a member the record has.
Json member_json(const JobRecord& job, std::string_view name) {
    // The names have to match those in read_member. A name handled there but not here would fall
    // through to the lookup in `extra` at the end and be written as null.
    if (name == "id") return job.id;
    if (name == "platform") return platform_key(job.platform);
    if (name == "state") return enum_text(JOB_STATE_TEXTS, job.state);
    if (name == "phase") return job.phase;
    if (name == "progress") return figure_json(job.progress);
    if (name == "title") return job.title;
    if (name == "quality") return job.quality;
    if (name == "token") return job.token;
    if (name == "videoKey") return job.video_key;
    if (name == "audioKey") return job.audio_key;
    if (name == "container") return job.container;
    if (name == "strategy") return enum_text(STRATEGY_TEXTS, job.strategy);
    if (name == "playerClient") return job.player_client;
    if (name == "formatExpression") return job.format_expression;
    if (name == "downloadDir") return job.download_dir;
    if (name == "sourceUrl") return job.source_url;
    if (name == "videoPreference") return to_json(job.video_preference);
    if (name == "audioPreference") return to_json(job.audio_preference);
    // An unset bound is written as null instead of being left out, because its name is in
    // `members` and the caller writes one value for each name.
    if (name == "sourceStart") return job.source_start ? Json(*job.source_start) : Json(nullptr);
    if (name == "sourceEnd") return job.source_end ? Json(*job.source_end) : Json(nullptr);
    if (name == "created") return figure_json(job.created);
    if (name == "updated") return figure_json(job.updated);
    if (name == "speed") return figure_json(job.speed);
    if (name == "eta") return job.eta ? Json(*job.eta) : Json(nullptr);
    if (name == "downloaded") return job.downloaded;
    if (name == "total") return job.total;
    if (name == "error") return job.error;
    if (name == "output") return job.output;
    if (name == "stopMode") return enum_text(STOP_MODE_TEXTS, job.stop_mode);
    if (name == "filename") return job.filename;
    if (name == "extras") return to_json(job.extras);
    if (name == "nameTemplate") return job.name_template;
    if (name == "nameFields") return to_json(job.name_fields);
    // What read_member did not know is found here under its own name, so it is written back
    // unchanged. A marked name found nowhere gives null.
    const Json* other = json::get(job.extra, name);
    return other ? *other : Json();
}

// Reads a known member into the record; false for a name this program does not know.
bool read_member(JobRecord& job, const std::string& name, const Json& value) {
    // Converted only in the branches that call it. The enum branches fall back to a fixed value
    // for an unknown text, but job_from_json refuses such a record beforehand, so through that
    // path the fallbacks are not reached.
    const auto text = [&] { return json::as_text(&value); };
    if (name == "id")
        job.id = text();
    else if (name == "platform")
        job.platform = enum_value(PLATFORM_TEXTS, text()).value_or(Platform::bilibili);
    else if (name == "state")
        job.state = enum_value(JOB_STATE_TEXTS, text()).value_or(JobState::queued);
    else if (name == "phase")
        job.phase = text();
    else if (name == "progress")
        job.progress = figure_of(&value);
    else if (name == "title")
        job.title = text();
    else if (name == "quality")
        job.quality = text();
    else if (name == "token")
        job.token = text();
    else if (name == "videoKey")
        job.video_key = text();
    else if (name == "audioKey")
        job.audio_key = text();
    else if (name == "container")
        job.container = text();
    else if (name == "strategy")
        job.strategy = enum_value(STRATEGY_TEXTS, text()).value_or(Strategy::yt_dlp);
    else if (name == "playerClient")
        job.player_client = text();
    else if (name == "formatExpression")
        job.format_expression = text();
    else if (name == "downloadDir")
        job.download_dir = text();
    else if (name == "sourceUrl")
        job.source_url = text();
    else if (name == "videoPreference")
        job.video_preference = from_json<StreamPreference>(value);
    else if (name == "audioPreference")
        job.audio_preference = from_json<StreamPreference>(value);
    else if (name == "sourceStart")
        job.source_start = optional_number(&value);
    else if (name == "sourceEnd")
        job.source_end = optional_number(&value);
    else if (name == "created")
        job.created = figure_of(&value);
    else if (name == "updated")
        job.updated = figure_of(&value);
    else if (name == "speed")
        job.speed = figure_of(&value);
    else if (name == "eta")
        job.eta = value.is_null() ? std::nullopt : std::optional(json::as_integer(&value));
    else if (name == "downloaded")
        job.downloaded = json::as_integer(&value);
    else if (name == "total")
        job.total = json::as_integer(&value);
    else if (name == "error")
        job.error = text();
    else if (name == "output")
        job.output = text();
    else if (name == "stopMode")
        job.stop_mode = enum_value(STOP_MODE_TEXTS, text()).value_or(StopMode::none);
    else if (name == "filename")
        job.filename = text();
    else if (name == "extras")
        job.extras = from_json<DownloadExtras>(value);
    else if (name == "nameTemplate")
        job.name_template = text();
    else if (name == "nameFields")
        job.name_fields = from_json<NameFields>(value);
    else
        return false;
    // Tells job_from_json that the value now lives in a field and must not be copied into `extra`
    // too.
    return true;
}

}  // namespace

// Stream preferences ----------------------------------------------------------------------------------

StreamPreference preference_of(const StreamOption* option) {
    // Goes through the option's JSON, so whatever it writes under the names a preference reads is
    // taken over, with empty and null members dropped on the way. No option gives a preference
    // that states nothing.
    return option ? from_json<StreamPreference>(to_json(*option)) : StreamPreference();
}

Json to_json(const StreamPreference& preference) {
    Json value = Json::object();
    if (preference.format_id) value["formatId"] = *preference.format_id;
    if (preference.quality) value["quality"] = *preference.quality;
    if (preference.height) value["height"] = *preference.height;
    if (preference.width) value["width"] = *preference.width;
    // The frame rate is held as raw JSON, so null stands for "not stated" where the other members
    // use an empty optional.
    if (!preference.fps.is_null()) value["fps"] = preference.fps;
    if (preference.ext) value["ext"] = *preference.ext;
    if (preference.codec) value["codec"] = *preference.codec;
    if (preference.has_audio) value["hasAudio"] = *preference.has_audio;
    if (preference.bitrate) value["bitrate"] = *preference.bitrate;
    if (preference.max_height) value["maxHeight"] = *preference.max_height;
    return value;
}

template <>
StreamPreference from_json(const Json& value) {
    // What a stream states: a member that is null or the empty text says nothing and is not kept.
    const auto kept = [&](const char* key) -> const Json* {
        // Lets the reads below treat missing, null and empty alike. Zero and false do count as
        // statements and are kept.
        const Json* member = json::get(value, key);
        if (!member || member->is_null() ||
            (member->is_string() && member->get_ref<const std::string&>().empty()))
            return nullptr;
        return member;
    };
    StreamPreference preference;
    if (const Json* v = kept("formatId")) preference.format_id = json::as_text(v);
    if (const Json* v = kept("quality")) preference.quality = json::as_text(v);
    if (const Json* v = kept("height")) preference.height = json::as_integer(v);
    if (const Json* v = kept("width")) preference.width = json::as_integer(v);
    if (const Json* v = kept("fps")) preference.fps = *v;
    if (const Json* v = kept("ext")) preference.ext = json::as_text(v);
    if (const Json* v = kept("codec")) preference.codec = json::as_text(v);
    // Only the JSON value true gives true. Any other kept value, such as 1 or "true", gives a
    // stated false, not an unset member.
    if (const Json* v = kept("hasAudio")) preference.has_audio = *v == true;
    // An unreadable bitrate becomes a stated 0, not an unset member.
    if (const Json* v = kept("bitrate")) preference.bitrate = json::as_number(v).value_or(0.0);
    if (const Json* v = kept("maxHeight")) preference.max_height = json::as_integer(v);
    return preference;
}

// File names ----------------------------------------------------------------------------------------------

Json to_json(const NameFields& fields) {
    Json value = Json::object();
    // Empty values are left out, so a job whose template needs few of them stores few.
    const auto put = [&value](const char* name, const std::string& member) {
        if (!member.empty()) value[name] = member;
    };
    put("uploader", fields.uploader);
    put("id", fields.id);
    put("part", fields.part);
    put("index", fields.index);
    put("date", fields.date);
    return value;
}

template <>
NameFields from_json(const Json& value) {
    return {.uploader = json::text_of(value, "uploader"),
            .id = json::text_of(value, "id"),
            .part = json::text_of(value, "part"),
            .index = json::text_of(value, "index"),
            .date = json::text_of(value, "date")};
}

NameFields name_fields_of(const ParseCacheEntry& entry) {
    NameFields fields;
    // The tags take precedence, and the video's own owner and id fill in where a tag is empty. The
    // index is not known from a parse result and stays empty here.
    fields.uploader = !entry.tags.uploader.empty() ? entry.tags.uploader : entry.video.owner;
    fields.id = !entry.tags.id.empty() ? entry.tags.id : entry.video.id;
    fields.part = entry.part;
    fields.date = entry.tags.date;
    return fields;
}

void set_name_template(JobRecord& job, std::string_view name_template, const NameFields& fields) {
    // An empty or default template leaves the record as it was, fields included, so such a job
    // gains neither member. It also does not clear a template set earlier.
    if (name_template.empty() || name_template == DEFAULT_NAME_TEMPLATE) return;
    job.name_template = std::string(name_template);
    job.name_fields = fields;
    // Both names are marked, since to_json would otherwise leave out the values just set and a job
    // read back would be named by the default template.
    job.mark("nameTemplate");
    job.mark("nameFields");
}

std::vector<std::string> output_name_parts(const JobRecord& job, std::string_view suffix, NameUnits units) {
    // The view points into the job's own text, which outlives this call; a job without a template
    // gets the default one.
    const std::string_view name_template =
        job.name_template.empty() ? DEFAULT_NAME_TEMPLATE : std::string_view(job.name_template);
    const NameFields& fields = job.name_fields;
    NameValues values{.title = job.title,
                      .uploader = fields.uploader,
                      .id = fields.id,
                      .part = fields.part,
                      .index = fields.index,
                      .quality = job.quality,
                      .date = fields.date,
                      .platform = std::string(download_folder_label(platform_key(job.platform)))};
    // The title as the job shows it carries the entry's number ("007 标题") and a part's name
    // ("标题 - P2 名称"); {title} is the title alone where the template has those values.
    const std::string number = fields.index + " ";
    // With index "007" the title "007 标题" becomes "标题". The size check keeps a title that is
    // nothing but the number from ending up empty. The number is cut whatever the template uses,
    // unlike the part below.
    if (!fields.index.empty() && values.title.starts_with(number) && values.title.size() > number.size())
        values.title.erase(0, number.size());
    // With part "P2 名称" the title "标题 - P2 名称" becomes "标题", but only if the template places the
    // part itself; otherwise the part would vanish from the file name. Again a title is not cut
    // down to nothing.
    const std::string part = " - " + fields.part;
    if (!fields.part.empty() && uses_token(name_template, "part") && values.title.ends_with(part) &&
        values.title.size() > part.size())
        values.title.resize(values.title.size() - part.size());
    return expand_name_template(name_template, values, suffix, units);
}

// Job records -------------------------------------------------------------------------------------------

bool JobRecord::has(std::string_view member) const {
    return std::find(members.begin(), members.end(), member) != members.end();
}

void JobRecord::mark(std::string_view member) {
    // Keeps the names unique, which to_json relies on, and the order of first marking: a new name
    // goes to the end and a known one keeps its place.
    if (!has(member)) members.emplace_back(member);
}

std::vector<std::string> new_job_members() {
    return {std::begin(NEW_JOB_MEMBERS), std::end(NEW_JOB_MEMBERS)};
}

Json to_json(const JobRecord& job) {
    Json value = Json::object();
    // The value has to be an object already, as get_ref throws for another type.
    auto& members = value.get_ref<Json::object_t&>();
    members.reserve(job.members.size());
    // The names are unique: appended without the per-insert search of an ordered object.
    for (const std::string& name : job.members) members.Container::emplace_back(name, member_json(job, name));
    return value;
}

Json to_public_json(const JobRecord& job, bool include_private) {
    Json value = Json::object();
    auto& members = value.get_ref<Json::object_t&>();
    members.reserve(job.members.size());
    for (const std::string& name : job.members) {
        // Private members pass only on request, hidden ones not at all: "videoKey" shows with
        // include_private, "token" in neither case. A name in neither table is shown, including
        // unknown ones from `extra`, so a new internal member has to be added to one of them.
        if (listed(HIDDEN_MEMBERS, name) || (!include_private && listed(PRIVATE_MEMBERS, name))) continue;
        members.Container::emplace_back(name, member_json(job, name));
    }
    return value;
}

std::optional<JobRecord> job_from_json(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    // A platform, state, strategy or stop this version does not know: another version's job.
    const auto foreign = [&value](const char* name, const auto& table) {
        // A missing member is not foreign; the record then keeps its default for that field.
        const Json* member = json::get(value, name);
        return member && !enum_value(table, json::as_text(member));
    };
    // The whole record is refused here, because read_member would otherwise turn an unknown state
    // or platform into a known one and the original text would be lost.
    if (foreign("platform", PLATFORM_TEXTS) || foreign("state", JOB_STATE_TEXTS) ||
        foreign("strategy", STRATEGY_TEXTS) || foreign("stopMode", STOP_MODE_TEXTS))
        return std::nullopt;
    JobRecord job;
    for (const auto& [name, member] : value.items()) {
        // Appended in the order read, so that writing the record again keeps the order. The names
        // come from the keys of one object, so the duplicate check of mark is not needed.
        job.members.push_back(name);
        if (!read_member(job, name, member)) job.extra[name] = member;
    }
    return job;
}

Json stored_form(const Json& value) {
    // Works on the JSON form of a job and filters hidden names only. Private members such as
    // "sourceUrl" and "videoKey" stay in, and so do unknown ones.
    Json stored = Json::object();
    for (const auto& [name, member] : value.items())
        if (!listed(HIDDEN_MEMBERS, name)) stored[name] = member;
    return stored;
}

void apply(JobRecord& job, const JobUpdate& update) {
    // An unset change leaves both the field and `members` alone; a set one also marks the name, so
    // that a field such as "filename" starts to appear in the JSON with its first update. The name
    // has to be the one member_json knows. "updated" is not touched here.
    const auto set = [&job](auto& field, const auto& change, std::string_view name) {
        if (!change) return;
        field = *change;
        job.mark(name);
    };
    set(job.state, update.state, "state");
    set(job.phase, update.phase, "phase");
    set(job.progress, update.progress, "progress");
    set(job.quality, update.quality, "quality");
    set(job.token, update.token, "token");
    set(job.video_key, update.video_key, "videoKey");
    set(job.audio_key, update.audio_key, "audioKey");
    set(job.container, update.container, "container");
    set(job.strategy, update.strategy, "strategy");
    set(job.player_client, update.player_client, "playerClient");
    set(job.format_expression, update.format_expression, "formatExpression");
    set(job.source_url, update.source_url, "sourceUrl");
    set(job.video_preference, update.video_preference, "videoPreference");
    set(job.audio_preference, update.audio_preference, "audioPreference");
    set(job.output, update.output, "output");
    set(job.filename, update.filename, "filename");
    set(job.name_fields, update.name_fields, "nameFields");
    set(job.downloaded, update.downloaded, "downloaded");
    set(job.total, update.total, "total");
    set(job.speed, update.speed, "speed");
    set(job.eta, update.eta, "eta");
    set(job.error, update.error, "error");
    set(job.stop_mode, update.stop_mode, "stopMode");
}

// Requests and replies ------------------------------------------------------------------------------

std::string_view quality_rule_label(QualityRule rule) {
    // These are words for display; to_json writes the texts of QUALITY_RULE_TEXTS instead, so a
    // label can change without affecting JSON already written.
    static constexpr EnumRow<QualityRule> LABELS[] = {{QualityRule::best, "最高画质"},
                                                      {QualityRule::up_to_1080, "最高 1080P"},
                                                      {QualityRule::up_to_720, "最高 720P"}};
    return enum_text(LABELS, rule);
}

StreamPreference quality_rule_preference(QualityRule rule) {
    StreamPreference preference;
    // The best quality sets no limit, so the preference stays empty.
    if (rule == QualityRule::best) return preference;
    // Whatever is neither best nor 1080 ends up at 720, so a further rule needs a case of its own.
    // For up_to_1080 the result is a height and a maxHeight of 1080 each.
    const std::int64_t height = rule == QualityRule::up_to_1080 ? 1080 : 720;
    preference.height = height;
    preference.max_height = height;
    return preference;
}

Json to_json(const ListedDownload& download) {
    Json value = Json::object();
    value["platform"] = platform_key(download.platform);
    value["url"] = download.url;
    value["title"] = download.title;
    value["folder"] = download.folder;
    value["quality"] = enum_text(QUALITY_RULE_TEXTS, download.quality);
    value["container"] = download.container;
    // From here on a member is written only when it says something; those above are present in
    // every entry.
    if (download.extras.any()) value["extras"] = to_json(download.extras);
    if (!download.index.empty()) value["index"] = download.index;
    if (!download.name_template.empty()) value["nameTemplate"] = download.name_template;
    return value;
}

template <>
ListedDownload from_json(const Json& value) {
    ListedDownload download;
    // An unknown platform or quality is replaced by a fixed value, and the entry is still
    // returned. job_from_json, in contrast, refuses a record with an unknown platform.
    download.platform =
        enum_value(PLATFORM_TEXTS, json::text_of(value, "platform")).value_or(Platform::bilibili);
    download.url = json::text_of(value, "url");
    download.title = json::text_of(value, "title");
    download.folder = json::text_of(value, "folder");
    download.quality =
        enum_value(QUALITY_RULE_TEXTS, json::text_of(value, "quality")).value_or(QualityRule::best);
    const std::string container = json::text_of(value, "container");
    // A missing container keeps the default of the struct instead of overwriting it with an empty
    // text.
    if (!container.empty()) download.container = container;
    if (const Json* extras = json::get(value, "extras")) download.extras = from_json<DownloadExtras>(*extras);
    download.index = json::text_of(value, "index");
    download.name_template = json::text_of(value, "nameTemplate");
    return download;
}

Json to_json(const DownloadRequest& request) {
    Json value = Json::object();
    // The member is present even when no platform is set; it then holds an empty text.
    value["platform"] = request.platform ? platform_key(*request.platform) : std::string();
    value["token"] = request.token;
    value["videoKey"] = request.video_key;
    value["audioKey"] = request.audio_key;
    value["container"] = request.container;
    if (!request.download_dir.empty()) value["downloadDir"] = request.download_dir;
    if (request.source_start) value["sourceStart"] = *request.source_start;
    if (request.source_end) value["sourceEnd"] = *request.source_end;
    if (request.extras.any()) value["extras"] = to_json(request.extras);
    if (!request.name_template.empty()) value["nameTemplate"] = request.name_template;
    return value;
}

template <>
DownloadRequest from_json(const Json& value) {
    DownloadRequest request;
    // An unknown platform stays unset rather than being replaced, so whoever takes the request can
    // tell that none was recognised.
    request.platform = enum_value(PLATFORM_TEXTS, json::text_of(value, "platform"));
    request.token = json::text_of(value, "token");
    request.video_key = json::text_of(value, "videoKey");
    request.audio_key = json::text_of(value, "audioKey");
    request.container = json::text_of(value, "container");
    request.download_dir = json::text_of(value, "downloadDir");
    const auto bound = [&value](const char* name) -> std::optional<double> {
        const Json* member = json::get(value, name);
        if (!member || member->is_null()) return std::nullopt;
        // A bound that is present but unreadable, such as "abc", becomes NaN and so stays distinct
        // from one that was not given. Ordered comparisons with NaN are false, so a range check on
        // it has to be written to fail in that case.
        return json::as_number(member).value_or(std::numeric_limits<double>::quiet_NaN());
    };
    request.source_start = bound("sourceStart");
    request.source_end = bound("sourceEnd");
    if (const Json* extras = json::get(value, "extras")) request.extras = from_json<DownloadExtras>(*extras);
    request.name_template = json::text_of(value, "nameTemplate");
    return request;
}

Json to_json(const EnqueueReply& reply) {
    // Starts from the common reply, so "ok" and "jobs" have the same form here as in a plain list.
    Json value = jobs_reply(reply.jobs);
    value["alreadyListed"] = reply.already_listed;
    return value;
}

Json to_json(const ControlReply& reply) {
    Json value = Json::object();
    value["ok"] = true;
    // A deletion ends the reply here: it carries neither "job" nor "queued".
    if (reply.deleted) {
        value["deleted"] = true;
        return value;
    }
    // Present in every reply that is not a deletion, as null when there is no record to show.
    value["job"] = reply.job ? to_public_json(*reply.job) : Json();
    if (reply.queued) value["queued"] = true;
    return value;
}

Json jobs_reply(const std::vector<JobRecord>& jobs) {
    // Created as an array up front, so that no jobs gives an empty list and not null.
    Json views = Json::array();
    for (const JobRecord& job : jobs) views.push_back(to_public_json(job));
    // Assigned rather than put in an initializer list, which would copy every view once more.
    Json result = Json::object();
    result["ok"] = true;
    result["jobs"] = std::move(views);
    return result;
}

}  // namespace orvanta
