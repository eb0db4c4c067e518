// The FFmpeg command that puts a download together without re-encoding the picture: the video and
// audio streams, subtitle tracks with their languages, the cover as an attached picture and the
// video's description as tags; or the sound alone in its own container.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/download_extras.hpp"

namespace orvanta {

// One media file and the streams taken from it ("v", "a", or "" for every stream).
struct MergeMedia {
    std::filesystem::path path;
    std::string streams;
};

struct MergeSubtitle {
    std::filesystem::path path;  // SRT
    std::string language;        // the platform's code ("zh-CN", "ai-zh", "en")
    std::string title;           // the track's name as the player shows it
};

struct MergePlan {
    std::filesystem::path ffmpeg;
    std::vector<std::string> cut;  // input options that read only a segment of each media input
    std::vector<MergeMedia> media;
    std::vector<MergeSubtitle> subtitles;
    std::optional<std::filesystem::path> cover;  // JPEG or PNG
    // (key, value) pairs: "title", "artist", "date", "description", "comment".
    std::vector<std::pair<std::string, std::string>> tags;
    // "mp4" or "mkv" with a picture; the sound alone: "m4a", "mp3" (transcoded, LAME V0) or "flac"
    // (copied when the track is FLAC, else encoded).
    std::string container = "mp4";
    bool audio_is_flac = false;
    std::filesystem::path output;
};

// The whole command line, FFmpeg first.
std::vector<std::string> merge_command(const MergePlan& plan);

// The container of the sound alone for an asked format and the track's codec: FLAC stays FLAC (an
// MP4 audio file cannot carry it), mp3 is transcoded, anything else is copied into m4a.
std::string audio_only_container(AudioOnly format, bool track_is_flac);

}  // namespace orvanta
