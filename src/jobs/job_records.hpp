// The record of one download job as the job table keeps it and the history file stores it, the
// remembered choice of a stream, and the changes a worker or an action makes to a record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/download_extras.hpp"
#include "config/name_template.hpp"
#include "engines/media_records.hpp"
#include "util/enum_text.hpp"
#include "util/json.hpp"

namespace orvanta {

enum class JobState { queued, running, paused, done, error, cancelled };
inline constexpr EnumRow<JobState> JOB_STATE_TEXTS[] = {
    {JobState::queued, "queued"}, {JobState::running, "running"}, {JobState::paused, "paused"},
    {JobState::done, "done"},     {JobState::error, "error"},     {JobState::cancelled, "cancelled"},
};

// A stop a worker was asked for; none while the job runs undisturbed.
enum class StopMode { none, pause, cancel, remove };
inline constexpr EnumRow<StopMode> STOP_MODE_TEXTS[] = {
    {StopMode::none, ""},
    {StopMode::pause, "pause"},
    {StopMode::cancel, "cancel"},
    {StopMode::remove, "delete"},
};

// A figure that is written as it was made: 96 as a whole number, 96.0 as a fraction.
struct Figure {
    double value = 0;
    bool whole = true;

    Figure() = default;
    Figure(int number) : value(number) {}
    Figure(std::int64_t number) : value(static_cast<double>(number)) {}
    Figure(double number) : value(number), whole(false) {}
};

// The members of a chosen stream that find it again in a new parse of the same page. Only members
// with a value are kept; the platform's frame rate stays as it came (a number or text).
struct StreamPreference {
    std::optional<std::string> format_id;
    std::optional<std::string> quality;
    std::optional<std::int64_t> height;
    std::optional<std::int64_t> width;
    Json fps;  // null when not kept
    std::optional<std::string> ext;
    std::optional<std::string> codec;
    std::optional<bool> has_audio;
    std::optional<double> bitrate;
    // A cap for jobs of a collection ("最高 1080P"): streams taller than this are passed over while a
    // lower one exists. Never set for a stream the person chose.
    std::optional<std::int64_t> max_height;
};

// The preference of a stream option; a missing option gives an empty preference.
StreamPreference preference_of(const StreamOption* option);
Json to_json(const StreamPreference& preference);
template <>
StreamPreference from_json(const Json& value);

// What a job's file name needs besides its title and quality when it has a template of its own
// ("nameFields"; only the members with a value). Kept from the parse it was queued with, or, for a
// collection's entry, from its first parse, so that a retry, a resume or a run after a restart gives
// the same name.
struct NameFields {
    std::string uploader{};
    std::string id{};
    std::string part{};   // "P2 名称" for a part of a multi-part video
    std::string index{};  // a collection entry's number as written ("007")
    std::string date{};   // "YYYY-MM-DD"

    bool operator==(const NameFields&) const = default;
};
Json to_json(const NameFields& fields);
template <>
NameFields from_json(const Json& value);
// The fields a parse result gives (no index).
NameFields name_fields_of(const ParseCacheEntry& entry);

// One job. `members` lists the names the record has, in the order it has them: a record of the
// history keeps the order it was stored in (and what this program does not know, in `extra`), so an
// unchanged history is written back byte for byte; a member set for the first time goes last.
struct JobRecord {
    std::string id;
    Platform platform = Platform::bilibili;
    JobState state = JobState::queued;
    std::string phase;
    Figure progress;
    std::string title;
    std::string quality;
    std::string token;
    std::string video_key;
    std::string audio_key;
    std::string container;
    Strategy strategy = Strategy::yt_dlp;
    std::string player_client;
    std::string format_expression;
    std::string download_dir;
    std::string source_url;
    StreamPreference video_preference;
    StreamPreference audio_preference;
    std::optional<double> source_start;  // seconds; both or neither
    std::optional<double> source_end;
    Figure created;  // seconds since the epoch
    Figure updated;
    Figure speed;  // bytes per second
    std::optional<std::int64_t> eta;
    std::int64_t downloaded = 0;
    std::int64_t total = 0;
    std::string error;
    std::string output;
    StopMode stop_mode = StopMode::none;
    std::string filename;
    // What the job keeps besides the picture ("extras"; a member only when something is asked for).
    DownloadExtras extras;
    // The file-name template it was queued with ("nameTemplate" and "nameFields"; members only when it
    // differs from the default, which needs neither). Empty: the default.
    std::string name_template;
    NameFields name_fields;

    std::vector<std::string> members;
    Json extra = Json::object();

    bool has(std::string_view member) const;
    // Adds the member's name at the end unless the record has it.
    void mark(std::string_view member);
};

// The members of a new job, in their order.
std::vector<std::string> new_job_members();
// Gives the job the template (nothing for the default) with the fields for its name.
void set_name_template(JobRecord& job, std::string_view name_template, const NameFields& fields);
// The folders and the file name of the job's download below its download folder (see
// expand_name_template). Throws InputError when the job's template is refused.
std::vector<std::string> output_name_parts(const JobRecord& job, std::string_view suffix,
                                           NameUnits units = NATIVE_NAME_UNITS);

// The whole record in its stored form.
Json to_json(const JobRecord& job);
// The record as the window and the command line see it: never the worker's stop request, the parse
// token or an old version's tool lines; without the members that only the job itself needs unless
// `include_private` (the history keeps those).
Json to_public_json(const JobRecord& job, bool include_private = false);
// A stored record; nullopt for no object, and for another version's job: a platform, state,
// strategy or stop request this version does not know.
std::optional<JobRecord> job_from_json(const Json& value);
// The stored form of a job without what is never stored (the stop request, the parse token, an old
// version's tool lines).
Json stored_form(const Json& value);

// The changes one step makes to a record, applied in this order; `updated` is set by the table.
struct JobUpdate {
    std::optional<JobState> state = std::nullopt;
    std::optional<std::string> phase = std::nullopt;
    std::optional<Figure> progress = std::nullopt;
    std::optional<std::string> quality = std::nullopt;
    std::optional<std::string> token = std::nullopt;
    std::optional<std::string> video_key = std::nullopt;
    std::optional<std::string> audio_key = std::nullopt;
    std::optional<std::string> container = std::nullopt;
    std::optional<Strategy> strategy = std::nullopt;
    std::optional<std::string> player_client = std::nullopt;
    std::optional<std::string> format_expression = std::nullopt;
    std::optional<std::string> source_url = std::nullopt;
    std::optional<StreamPreference> video_preference = std::nullopt;
    std::optional<StreamPreference> audio_preference = std::nullopt;
    std::optional<std::string> output = std::nullopt;
    std::optional<std::string> filename = std::nullopt;
    std::optional<NameFields> name_fields = std::nullopt;
    std::optional<std::int64_t> downloaded = std::nullopt;
    std::optional<std::int64_t> total = std::nullopt;
    std::optional<Figure> speed = std::nullopt;
    // Set: the new time left (none: unknown). Unset: unchanged.
    std::optional<std::optional<std::int64_t>> eta = std::nullopt;
    std::optional<std::string> error = std::nullopt;
    std::optional<StopMode> stop_mode = std::nullopt;
};

void apply(JobRecord& job, const JobUpdate& update);

// What the window's download button, a batch and the command line ask for: one parse result's video
// and audio (an empty `audio_key`: none), checked and turned into a job by DownloadManager::start.
struct DownloadRequest {
    // None: a platform this version does not know (start refuses it before anything else).
    std::optional<Platform> platform;
    std::string token;
    std::string video_key;
    std::string audio_key;
    std::string container;  // "mp4" or "mkv" in any letter case; empty: mp4
    std::string
        download_dir;  // a folder of the request's own (the command line's --dir); empty: the platform's
    // The part of the video to cut out, seconds: both or neither. NaN: a bound that is no number.
    std::optional<double> source_start;
    std::optional<double> source_end;
    DownloadExtras extras;  // "extras"; audio only needs no video key
    // The file-name template of this download (the command line's --name-template); empty: the
    // settings' ("nameTemplate").
    std::string name_template;
};
Json to_json(const DownloadRequest& request);
// Lenient: a bound may be a number or text that reads as one.
template <>
DownloadRequest from_json(const Json& value);

// One rule of quality for every entry of a collection, applied when an entry's turn comes.
enum class QualityRule { best, up_to_1080, up_to_720 };
inline constexpr EnumRow<QualityRule> QUALITY_RULE_TEXTS[] = {
    {QualityRule::best, "best"}, {QualityRule::up_to_1080, "1080"}, {QualityRule::up_to_720, "720"}};
// "最高画质", "最高 1080P", "最高 720P": the rule as the list and the dialog name it.
std::string_view quality_rule_label(QualityRule rule);
// The preference that picks a stream under the rule: the tallest up to the cap, else the best.
StreamPreference quality_rule_preference(QualityRule rule);

// The phase of a job of a collection that waits for its turn and has not read its streams yet.
inline constexpr std::string_view AWAITING_PARSE_PHASE = "等待解析";

// One entry of a collection to download. Its streams are read when its turn comes: addresses expire
// after a few hours, so a long list is never resolved up front.
struct ListedDownload {
    Platform platform = Platform::bilibili;
    std::string url;     // the entry's single-video address
    std::string title;   // as the file will be named, the index first ("007 标题")
    std::string folder;  // the collection's folder (complete path)
    QualityRule quality = QualityRule::best;
    std::string container = "mp4";
    DownloadExtras extras;
    std::string index;          // the number the title leads with ("007"); empty when none
    std::string name_template;  // as DownloadRequest::name_template
};
Json to_json(const ListedDownload& download);
template <>
ListedDownload from_json(const Json& value);

// The jobs queued for a collection's entries, and how many entries already had one.
struct EnqueueReply {
    std::vector<JobRecord> jobs;
    std::size_t already_listed = 0;
};
// {"ok": true, "jobs": […public views], "alreadyListed": n}
Json to_json(const EnqueueReply& reply);

// What a job's control buttons and the command line ask of a job.
enum class JobAction { pause, resume, cancel, retry, open, remove };
inline constexpr EnumRow<JobAction> JOB_ACTION_TEXTS[] = {
    {JobAction::pause, "pause"}, {JobAction::resume, "resume"}, {JobAction::cancel, "cancel"},
    {JobAction::retry, "retry"}, {JobAction::open, "open"},     {JobAction::remove, "delete"},
};

// The answer to an action: the job as the action left it, or that it was deleted; `queued` when a
// resume waits for a pause that is still under way.
struct ControlReply {
    std::optional<JobRecord> job = std::nullopt;
    bool deleted = false;
    bool queued = false;
};
// {"ok": true, "job": …} with the job's public view, plus "queued" or instead "deleted".
Json to_json(const ControlReply& reply);
// {"ok": true, "jobs": […]} with the public views.
Json jobs_reply(const std::vector<JobRecord>& jobs);

}  // namespace orvanta
