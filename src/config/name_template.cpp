/*
 * Parses a file-name template into parts, one per "/", and fills them with a video's values.
 * Checking, token lookup and expansion all start with parse, so they refuse the same templates,
 * and the later steps can rely on non-empty parts and a token in the last one. Expansion turns the
 * leading parts into folders and the last into the file name, cleaning the values first and the
 * assembled name again. No state is kept between calls.
 */
#include "config/name_template.hpp"

#include <algorithm>

#include "util/errors.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"

namespace orvanta {

namespace {

// A run of the template's own text, or a token.
struct Piece {
    // Decides how `text` is read: the name of a value to look up, or characters to copy as they
    // are.
    bool token = false;
    std::string text;  // the text, or the token's name
};
using Part = std::vector<Piece>;

[[noreturn]] void refuse(const std::string& message) {
    throw InputError(message);
}

std::string token_list() {
    std::string list;
    for (const std::string_view token : NAME_TOKENS) {
        if (!list.empty()) list += " ";
        list += "{" + std::string(token) + "}";
    }
    return list;
}

// Catches ".", ".." and a part of blanks. One token is enough to pass, as its value is not known
// yet; a folder that comes out as dots is dealt with in folder_name. An empty part would also give
// true, so parse tests for that first and reports it with its own message.
bool only_dots_and_spaces(const Part& part) {
    for (const Piece& piece : part)
        if (piece.token || piece.text.find_first_not_of(". ") != std::string::npos) return false;
    return true;
}

// The template split at "/" into its parts, each refused as check_name_template says.
std::vector<Part> parse(std::string_view name_template) {
    // Also makes sure that front() below has a character to read.
    if (text::trim(name_template).empty()) refuse(text::translate("NameTemplate", "文件名模板不能为空。"));
    // Whole-template refusals first: they name the trick, whatever else the template holds.
    if (name_template.find('\\') != std::string_view::npos)
        refuse(text::translate("NameTemplate", "文件名模板用“/”分隔文件夹，不能包含“\\”。"));
    if (name_template.find(':') != std::string_view::npos)
        refuse(text::translate("NameTemplate", "文件名模板不能包含盘符或“:”：文件只能保存在下载目录之内。"));
    if (name_template.front() == '/')
        refuse(text::translate("NameTemplate", "文件名模板不能以“/”开头：文件只能保存在下载目录之内。"));
    // The cast matters where char is signed: the bytes of "中" would be negative there and be taken
    // for control characters.
    for (const char c : name_template) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            refuse(text::translate("NameTemplate", "文件名模板不能包含控制字符。"));
        if (std::string_view("<>\"|?*").find(c) != std::string_view::npos)
            refuse(
                text::arg(text::translate("NameTemplate", "文件名模板不能包含字符 %1。"), std::string(1, c)));
    }

    // Starts with one empty part so that back() is valid from the first character on.
    std::vector<Part> parts(1);
    std::size_t at = 0;
    while (at < name_template.size()) {
        const char c = name_template[at];
        // The closing brace of a well-formed token is jumped over below, so one met here has no
        // partner.
        if (c == '}') refuse(text::translate("NameTemplate", "文件名模板中的花括号不成对。"));
        if (c == '{') {
            // Looks for either brace, so that "{ti{tle}" is refused at the second "{" instead of
            // being read as a token named "ti{tle". There is no escape for a literal brace.
            const std::size_t close = name_template.find_first_of("{}", at + 1);
            if (close == std::string_view::npos || name_template[close] == '{')
                refuse(text::translate("NameTemplate", "文件名模板中的花括号不成对。"));
            const std::string_view name = name_template.substr(at + 1, close - at - 1);
            if (std::find(std::begin(NAME_TOKENS), std::end(NAME_TOKENS), name) == std::end(NAME_TOKENS))
                refuse(text::arg(
                    text::translate("NameTemplate", "文件名模板中的 %1 不是可用的标记。可用的标记：%2"),
                    "{" + std::string(name) + "}", token_list()));
            parts.back().push_back({true, std::string(name)});
            at = close + 1;
            continue;
        }
        // Opens the next part even if nothing follows: "a//{title}" and "{title}/" leave an empty
        // part, which the loop after this one refuses.
        if (c == '/') {
            parts.emplace_back();
        } else if (parts.back().empty() || parts.back().back().token) {
            // Text after a token, or at the start of a part, opens a new piece and later bytes
            // join it: "{title}-HD" gives the token and "-HD". A character of several bytes thus
            // stays in one piece.
            parts.back().push_back({false, std::string(1, c)});
        } else {
            parts.back().back().text.push_back(c);
        }
        ++at;
    }
    for (const Part& part : parts) {
        if (part.empty())
            refuse(text::translate("NameTemplate", "文件名模板中有空的文件夹名（连续的“/”或以“/”结尾）。"));
        if (only_dots_and_spaces(part))
            refuse(text::translate("NameTemplate",
                                   "文件名模板中的文件夹不能是“.”或“..”：文件只能保存在下载目录之内。"));
    }
    // Tokens in folders do not count here: "{uploader}/video" is refused.
    const Part& name = parts.back();
    if (std::none_of(name.begin(), name.end(), [](const Piece& piece) { return piece.token; }))
        refuse(text::translate(
            "NameTemplate",
            "文件名模板的文件名部分至少要有一个标记（例如 {title}），否则每个下载都会同名。"));
    return parts;
}

// The token's value, cleaned like a title: no separator, no device name, no dots at the end.
std::string value_of(const NameValues& values, std::string_view token) {
    if (token == "title") return sanitize_filename(values.title, "video");
    if (token == "quality") return sanitize_filename(values.quality, "video");
    // The last branch takes whatever was not matched before it, so a token added to NAME_TOKENS
    // without a branch here would silently get the platform's value.
    const std::string* value = token == "uploader" ? &values.uploader
                               : token == "id"     ? &values.id
                               : token == "part"   ? &values.part
                               : token == "index"  ? &values.index
                               : token == "date"   ? &values.date
                                                   : &values.platform;
    return sanitize_filename(*value, "");
}

// A folder: cleaned, cut to the limit and cleaned again (the cut may leave a dot or space at the end);
// empty when nothing is left.
std::string folder_name(const Part& part, const NameValues& values, NameUnits units) {
    // Cleaning the joined text matters even though the values are clean: "..{part}" passes parse,
    // and with an empty part it joins to "..", which cleaning reduces to nothing.
    std::string joined;
    for (const Piece& piece : part) joined += piece.token ? value_of(values, piece.text) : piece.text;
    const std::string cleaned = clean_file_name(joined, "");
    if (cleaned.empty()) return cleaned;
    return clean_file_name(cut_name(cleaned, MAX_NAME_UNITS, units), "");
}

// The file name: when it is too long the title gives way first (down to MIN_TITLE_UNITS), then the
// end of the whole name. For "{title}-{quality}" this is the cut of output_file_name.
std::string file_name(Part part, const NameValues& values, std::string_view suffix, NameUnits units) {
    const std::size_t fixed = name_length(suffix, units) + name_length(NAME_CLASH_ROOM, units);
    // With ".mp4" the stem may take 255 - 4 - 7 = 244 units.
    const std::size_t budget = fixed < MAX_NAME_UNITS ? MAX_NAME_UNITS - fixed : 0;
    std::vector<std::string> texts;
    std::size_t titles = 0;
    std::size_t others = 0;
    for (const Piece& piece : part) {
        texts.push_back(piece.token ? value_of(values, piece.text) : piece.text);
        if (piece.token && piece.text == "title")
            ++titles;
        else
            others += name_length(texts.back(), units);
    }
    const auto join = [&texts] {
        std::string joined;
        for (const std::string& text : texts) joined += text;
        return joined;
    };
    std::string stem = join();
    if (name_length(stem, units) > budget && titles > 0) {
        // Several {title} tokens share the room equally. For "{title}-{quality}" with "1080P" and
        // ".mp4", `others` is 6 and the title gets 244 - 6 = 238. If `others` alone exceeds the
        // budget the room is 0, and the minimum below applies.
        const std::size_t room = (budget > others ? budget - others : 0) / titles;
        for (std::size_t i = 0; i < part.size(); ++i)
            if (part[i].token && part[i].text == "title")
                texts[i] = cut_name(texts[i], std::max(room, MIN_TITLE_UNITS), units);
        stem = join();
    }
    // Reached when there is no title to shorten, or when the minimum kept for the titles still
    // makes the stem too long.
    if (name_length(stem, units) > budget) stem = cut_name(stem, budget, units);
    // The cut can leave a dot or space at the end, hence another cleaning. The suffix is added
    // afterwards so that neither step touches it.
    return clean_file_name(stem, "video") + std::string(suffix);
}

bool has_token(const std::vector<Part>& parts, std::string_view token) {
    for (const Part& part : parts)
        for (const Piece& piece : part)
            if (piece.token && piece.text == token) return true;
    return false;
}

}  // namespace

// The parts are dropped: what counts is whether parse throws.
void check_name_template(std::string_view name_template) {
    parse(name_template);
}

bool uses_token(std::string_view name_template, std::string_view token) {
    return has_token(parse(name_template), token);
}

std::vector<std::string> expand_name_template(std::string_view name_template, const NameValues& values,
                                              std::string_view suffix, NameUnits units) {
    std::vector<Part> parts = parse(name_template);
    std::vector<std::string> names;
    // Leaves out the last part, which is the file name. A folder without a value disappears:
    // "{uploader}/{title}" with no uploader puts the file directly in the download folder.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        std::string folder = folder_name(parts[i], values, units);
        if (!folder.empty()) names.push_back(std::move(folder));
    }
    // A collection's files sort as its list does: the number leads the name unless the template
    // places it elsewhere, so that it never comes twice.
    Part& last = parts.back();
    const std::string index = sanitize_filename(values.index, "");
    // Looks through the folders too, so "{index}/{title}" gets no second number. The number goes
    // in as plain text before the length is worked out: "007 " adds 4 units to what the title has
    // to make room for.
    if (!index.empty() && !has_token(parts, "index"))
        last.insert(last.begin(), Piece{false, index + " "});
    names.push_back(file_name(last, values, suffix, units));
    return names;
}

std::string joined_name_path(const std::vector<std::string>& parts) {
    return text::join(parts, "/");
}

}  // namespace orvanta
