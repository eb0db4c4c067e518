#include "jobs/media_merge.hpp"

#include "util/text.hpp"

namespace orvanta {

std::string audio_only_container(AudioOnly format, bool track_is_flac) {
    if (format == AudioOnly::mp3) return "mp3";
    if (format == AudioOnly::flac || track_is_flac) return "flac";
    return "m4a";
}

std::vector<std::string> merge_command(const MergePlan& plan) {
    const bool audio_only = plan.container == "m4a" || plan.container == "mp3" || plan.container == "flac";
    const bool matroska = plan.container == "mkv";
    std::vector<std::string> argv = {text::from_path(plan.ffmpeg), "-y"};
    for (const MergeMedia& media : plan.media) {
        argv.insert(argv.end(), plan.cut.begin(), plan.cut.end());
        argv.insert(argv.end(), {"-i", text::from_path(media.path)});
    }
    // Subtitles and an audio file's cover only with a picture or a container that holds them.
    const std::vector<MergeSubtitle> subtitles = audio_only ? std::vector<MergeSubtitle>() : plan.subtitles;
    for (const MergeSubtitle& subtitle : subtitles) argv.insert(argv.end(), {"-i", text::from_path(subtitle.path)});
    // Matroska keeps a cover as an attachment (with a name and a type), the others as a picture stream.
    const bool cover_stream = plan.cover && !matroska;
    if (cover_stream) argv.insert(argv.end(), {"-i", text::from_path(*plan.cover)});

    std::size_t input = 0;
    for (const MergeMedia& media : plan.media) {
        const std::string which = audio_only ? "a" : media.streams;
        argv.insert(argv.end(), {"-map", std::to_string(input) + (which.empty() ? "" : ":" + which)});
        ++input;
    }
    for (std::size_t i = 0; i < subtitles.size(); ++i)
        argv.insert(argv.end(), {"-map", std::to_string(input++) + ":s"});
    if (cover_stream) argv.insert(argv.end(), {"-map", std::to_string(input++) + ":v"});

    // Everything is copied; only what a container cannot take as it is gets converted.
    argv.insert(argv.end(), {"-c", "copy"});
    if (plan.container == "mp3") argv.insert(argv.end(), {"-c:a", "libmp3lame", "-q:a", "0"});
    if (plan.container == "flac" && !plan.audio_is_flac) argv.insert(argv.end(), {"-c:a", "flac"});
    if (!subtitles.empty()) argv.insert(argv.end(), {"-c:s", matroska ? "srt" : "mov_text"});
    for (std::size_t i = 0; i < subtitles.size(); ++i) {
        const std::string stream = "-metadata:s:s:" + std::to_string(i);
        argv.insert(argv.end(), {stream, "language=" + subtitle_language_tag(subtitles[i].language)});
        if (!subtitles[i].title.empty()) argv.insert(argv.end(), {stream, "title=" + subtitles[i].title});
    }
    if (cover_stream) {
        // The picture is the last video stream: the only one of an audio file, the second of a video.
        argv.insert(argv.end(), {audio_only ? "-disposition:v:0" : "-disposition:v:1", "attached_pic"});
        if (plan.container == "mp3") argv.insert(argv.end(), {"-id3v2_version", "3"});
    } else if (plan.cover) {
        const bool png = text::ascii_lower(text::from_path(plan.cover->extension())) == ".png";
        argv.insert(argv.end(), {"-attach", text::from_path(*plan.cover), "-metadata:s:t:0",
                                 png ? "mimetype=image/png" : "mimetype=image/jpeg", "-metadata:s:t:0",
                                 png ? "filename=cover.png" : "filename=cover.jpg"});
    }
    for (const auto& [key, value] : plan.tags)
        if (!value.empty()) argv.insert(argv.end(), {"-metadata", key + "=" + value});
    argv.push_back(text::from_path(plan.output));
    return argv;
}

}  // namespace orvanta
