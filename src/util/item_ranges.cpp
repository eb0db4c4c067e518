/*
 * Turns a typed selection into sorted, distinct, 1-based indices. The trimmed text is either a
 * whole-list keyword, answered at once, or is cut into parts at separators and blanks. Each part
 * is narrowed to ASCII, split at its first dash, parsed and checked against the total, and its
 * indices are appended in typing order; sorting and removal of duplicates come last. A part that
 * cannot be used throws InputError, so one bad part rejects the whole selection.
 */
#include "util/item_ranges.hpp"

#include <algorithm>
#include <climits>
#include <optional>
#include <string>

#include "util/errors.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"

namespace orvanta {

namespace {

constexpr std::u32string_view SEPARATORS = U",;，；、";
constexpr std::u32string_view DASHES = U"-~－～";

// Full-width digits and dashes read as their ASCII forms; everything else stays.
char32_t narrow(char32_t cp) {
    // Works by offset within the digit block: '３' lies 3 after '０' and becomes '3'.
    if (cp >= U'０' && cp <= U'９') return U'0' + (cp - U'０');
    if (DASHES.find(cp) != std::u32string_view::npos) return U'-';
    return cp;
}

// A run of ASCII digits as a number; nullopt for anything else (or more than a list could hold).
std::optional<std::int64_t> number(std::u32string_view digits) {
    // Twelve digits at most keep the value below 10^12, so the multiplication below cannot
    // overflow 64 bits.
    if (digits.empty() || digits.size() > 12) return std::nullopt;
    std::int64_t value = 0;
    for (const char32_t cp : digits) {
        if (cp < U'0' || cp > U'9') return std::nullopt;
        value = value * 10 + static_cast<std::int64_t>(cp - U'0');
    }
    return value;
}

// `message`, marked in the "Collections" context, names the part as %1.
[[noreturn]] void refuse(const std::u32string& part, const char* message) {
    throw InputError(text::arg(text::translate("Collections", message), text::encode(part)));
}

}  // namespace

std::vector<std::int64_t> item_ranges(std::string_view raw, std::int64_t total) {
    const auto empty = [] {
        return InputError(
            text::translate("Collections", "请填写要下载的序号，例如 1-3,7,10-，或填写 all 选择全部。"));
    };
    const std::string trimmed = text::trim(raw);
    if (trimmed.empty()) throw empty();
    if (text::ascii_lower(trimmed) == "all" || trimmed == "全部") {
        std::vector<std::int64_t> every;
        for (std::int64_t index = 1; index <= total; ++index) every.push_back(index);
        return every;
    }

    // Parts as typed (for the messages) and their narrowed forms.
    std::vector<std::u32string> parts(1);
    // The last element is the part being built. A separator opens a new one only if that part has
    // text, so "1,,3" gives "1" and "3". Blanks separate too, so "1 - 3" becomes three parts and
    // the lone "-" is refused.
    for (const char32_t cp : text::decode(trimmed)) {
        if (SEPARATORS.find(cp) != std::u32string_view::npos || text::is_space(cp)) {
            if (!parts.back().empty()) parts.emplace_back();
        } else {
            parts.back().push_back(cp);
        }
    }
    // A trailing separator leaves one unfinished empty part; text made of separators alone leaves
    // no part at all.
    if (parts.back().empty()) parts.pop_back();
    if (parts.empty()) throw empty();

    std::vector<std::int64_t> chosen;
    const char* const unreadable =
        ORV_TRANSLATE_NOOP("Collections", "序号“%1”无法识别，请写成 1-3,7,10- 这样的序号。");
    for (const std::u32string& part : parts) {
        std::u32string narrowed;
        for (const char32_t cp : part) narrowed.push_back(narrow(cp));
        // Only the first dash splits: "1-2-3" leaves "2-3" on the right, which number() rejects.
        const std::size_t dash = narrowed.find(U'-');
        std::optional<std::int64_t> first;
        std::optional<std::int64_t> last;
        if (dash == std::u32string::npos) {
            first = last = number(narrowed);
            if (!first) refuse(part, unreadable);
        } else {
            const std::u32string_view left = std::u32string_view(narrowed).substr(0, dash);
            const std::u32string_view right = std::u32string_view(narrowed).substr(dash + 1);
            first = left.empty() ? std::optional<std::int64_t>(1) : number(left);
            last = right.empty() ? std::optional<std::int64_t>(total) : number(right);
            if (!first || !last || (left.empty() && right.empty())) refuse(part, unreadable);
            // A start past the total is left to the range check below: with 5 items, "10-" reads
            // as 10 to 5, and "out of range" explains that better than "start after end".
            if (*first > *last && *first <= total)
                refuse(part, ORV_TRANSLATE_NOOP("Collections", "序号“%1”的起点大于终点。"));
            // Clamping before the loop bounds the work: "3-999999999999" with 10 items yields 3 to
            // 10.
            last = std::min(*last, total);
        }
        if (*first < 1) refuse(part, ORV_TRANSLATE_NOOP("Collections", "序号“%1”无效：序号从 1 开始。"));
        if (*first > total) {
            // The plural count is passed as an int, so a larger total is capped for the message.
            const int items = static_cast<int>(std::min<std::int64_t>(total, INT_MAX));
            throw InputError(
                text::arg(text::translate("Collections", "序号“%1”超出范围：共 %n 项。", nullptr, items),
                          text::encode(part)));
        }
        for (std::int64_t index = *first; index <= *last; ++index) chosen.push_back(index);
    }
    // unique() drops only adjacent duplicates, hence the sort first: "3,1-3" gathers 3,1,2,3 and
    // ends as 1,2,3.
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    return chosen;
}

}  // namespace orvanta
