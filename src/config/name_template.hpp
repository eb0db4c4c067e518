// The file-name template of finished downloads: "{title}-{quality}" by default, with "/" for folders
// below the download folder. The template is checked once, when it is saved or given; the values are
// cleaned when it is filled in, so that no title can make a folder or leave the download folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/filenames.hpp"

namespace orvanta {

inline constexpr std::string_view DEFAULT_NAME_TEMPLATE = "{title}-{quality}";

// The tokens, in the order the settings list them.
inline constexpr std::string_view NAME_TOKENS[] = {"title", "uploader", "id",   "part",
                                                   "index", "quality",  "date", "platform"};

// What the tokens stand for, as the video gives them (cleaned when the template is filled in).
struct NameValues {
    std::string title;  // the title alone: without a collection's number or a part's name
    std::string uploader;
    std::string id;     // the platform's id of the video
    std::string part;   // a multi-part video's part ("P2 名称"); empty for a video in one part
    std::string index;  // a collection entry's number as its files lead with it ("007"); else empty
    std::string quality;
    std::string date;      // "YYYY-MM-DD"; empty when unknown
    std::string platform;  // the platform's download folder ("B站", "YouTube", "抖音")
};

// Throws InputError with the reason for a template that is refused: empty, an unknown token or an
// unbalanced brace, a path that could leave the download folder (a leading "/", "." or ".." folders,
// a drive letter, "\\"), a character no file name may hold, an empty folder, or a file name without
// a token (every download would get the same name).
void check_name_template(std::string_view name_template);

// Whether a valid template uses the token ("index" for {index}).
bool uses_token(std::string_view name_template, std::string_view token);

// The folders and the file name of a download below its download folder, each a clean name that fits
// the file system: values cleaned like titles, a folder that comes out empty dropped, an empty file
// name "video". The file name, with `suffix`, leaves NAME_CLASH_ROOM; the title gives way first.
// A collection entry's file name (its `index` set) leads with the number unless the template places
// {index} itself. Throws InputError for a template check_name_template refuses.
std::vector<std::string> expand_name_template(std::string_view name_template, const NameValues& values,
                                              std::string_view suffix, NameUnits units = NATIVE_NAME_UNITS);

// The parts joined with "/", as the settings show the path.
std::string joined_name_path(const std::vector<std::string>& parts);

}  // namespace orvanta
