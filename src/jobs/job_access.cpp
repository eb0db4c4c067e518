/*
 * Turns a download choice into a request and carries out the job calls on the manager of this
 * process. For a start, LocalJobs parses the link, download_request settles the stream keys
 * against the parse result, and the manager gets the request; records come back in their public
 * JSON form. choice_to_json and choice_from_json are two halves of one format, so a member added
 * to one has to be added to the other.
 */
#include "jobs/job_access.hpp"

#include <vector>

#include "config/identity.hpp"
#include "engines/parser_service.hpp"
#include "jobs/download_manager.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"

namespace orvanta {

namespace {

// `missing`, marked in the "CommandLine" context, names the option (%1), the key asked for (%2) and
// the keys there are (%3).
void require_key(const std::vector<StreamOption>& streams, const std::string& key, const char* option,
                 const char* missing) {
    if (stream_with_key(streams, key)) return;
    std::vector<std::string> keys;
    for (const StreamOption& stream : streams) keys.push_back(stream.key);
    throw ChoiceError(text::arg(text::translate("CommandLine", missing), option, key,
                                keys.empty() ? text::translate("CommandLine", "（无）")
                                             : text::join(keys, text::translate("CommandLine", "、"))));
}

}  // namespace

Json choice_to_json(const DownloadChoice& choice) {
    Json value = Json::object();
    value["platform"] = choice.platform;
    value["url"] = choice.url;
    // An unset optional is left out. That matters for audio: a missing member asks for the
    // automatic pick in download_request, while an empty text is written and means no separate
    // audio.
    if (choice.video) value["video"] = *choice.video;
    if (choice.audio) value["audio"] = *choice.audio;
    value["container"] = choice.container;
    value["dir"] = choice.dir;
    if (choice.start) value["start"] = *choice.start;
    if (choice.end) value["end"] = *choice.end;
    if (choice.extras.any()) value["extras"] = to_json(choice.extras);
    if (!choice.name_template.empty()) value["nameTemplate"] = choice.name_template;
    return value;
}

DownloadChoice choice_from_json(const Json& value) {
    DownloadChoice choice;
    choice.platform = json::text_of(value, "platform");
    choice.url = json::text_of(value, "url");
    // A member that is missing or not a string leaves the optional unset, so download_request
    // picks the key itself.
    if (const Json* video = json::get(value, "video"); video && video->is_string()) choice.video = *video;
    if (const Json* audio = json::get(value, "audio"); audio && audio->is_string()) choice.audio = *audio;
    const std::string container = json::text_of(value, "container");
    if (!container.empty()) choice.container = container;
    choice.dir = json::text_of(value, "dir");
    choice.start = json::as_number(json::get(value, "start"));
    choice.end = json::as_number(json::get(value, "end"));
    if (const Json* extras = json::get(value, "extras")) choice.extras = from_json<DownloadExtras>(*extras);
    choice.name_template = json::text_of(value, "nameTemplate");
    return choice;
}

DownloadRequest download_request(const ParseResult& parsed, const DownloadChoice& choice) {
    const std::vector<StreamOption>& videos = parsed.video_streams;
    const std::vector<StreamOption>& audios = parsed.audio_streams;
    const std::string& default_video = parsed.default_video_key;
    const bool audio_only = choice.extras.audio_only != AudioOnly::none;
    // With audio only and no key given, the video key stays empty and goes unchecked; a key that
    // was given is checked even then.
    const std::string video_key = choice.video.value_or(audio_only ? std::string() : default_video);
    if (!(audio_only && video_key.empty()))
        require_key(videos, video_key, "--video",
                    ORV_TRANSLATE_NOOP("CommandLine", "%1 %2：没有这个画质；可选：%3"));

    std::string audio_key;
    if (choice.audio) {
        audio_key = *choice.audio;
        if (!audio_key.empty())
            require_key(audios, audio_key, "--audio",
                        ORV_TRANSLATE_NOOP("CommandLine", "%1 %2：没有这个音轨；可选：%3"));
    } else {
        // Picks the audio when none was named. Say the audio streams are "x" and "y" and "y" is
        // the default: the default video without sound takes "y", another soundless video takes
        // "x", the first in the list. The key stays empty when that list is empty.
        const StreamOption* video = stream_with_key(videos, video_key);
        if (!(video && video->has_audio) && choice.platform != "douyin") {
            if (video_key == default_video)
                audio_key = parsed.default_audio_key;
            else if (!audios.empty())
                audio_key = audios[0].key;
        }
    }

    DownloadRequest request;
    request.platform = enum_value(PLATFORM_TEXTS, choice.platform);
    request.token = parsed.token;
    request.video_key = video_key;
    request.audio_key = audio_key;
    // The chosen container counts for YouTube alone; other platforms get mp4 whatever the choice
    // says.
    request.container = choice.platform == "youtube" ? choice.container : "mp4";
    request.download_dir = choice.dir;
    request.source_start = choice.start;
    request.source_end = choice.end;
    request.extras = choice.extras;
    request.name_template = choice.name_template;
    return request;
}

ControlReply control_by_name(DownloadManager& jobs, std::string_view action, std::string_view job_id) {
    const std::optional<JobAction> wanted = enum_value(JOB_ACTION_TEXTS, action);
    if (!wanted) {
        // Only an action without a table entry needs this lookup: "foo" on a missing job reports
        // the job, on an existing one the action.
        if (!jobs.job(job_id)) throw AppError(text::translate("Jobs", "下载任务不存在。"));
        throw AppError(text::translate("Jobs", "不支持的任务操作。"));
    }
    return jobs.control(*wanted, job_id);
}

Json LocalJobs::start(const DownloadChoice& choice) {
    // The parse comes first because the request needs its token and stream lists. A key that does
    // not fit throws before the manager is asked, so it starts no job.
    return to_public_json(_jobs.start(download_request(_parser.parse(choice.platform, choice.url), choice)));
}

Json LocalJobs::list(const std::string& platform) {
    return jobs_reply(_jobs.list(platform.empty() ? std::nullopt : std::optional(platform_of(platform))));
}

Json LocalJobs::job(const std::string& id) {
    const std::optional<JobRecord> found = _jobs.job(id);
    return found ? to_public_json(*found) : Json();
}

Json LocalJobs::control(const std::string& action, const std::string& id) {
    return to_json(control_by_name(_jobs, action, id));
}

Json LocalJobs::enqueue(const std::vector<ListedDownload>& entries) {
    return to_json(_jobs.enqueue(entries));
}

}  // namespace orvanta
