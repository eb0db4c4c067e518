/*
 * Compiles a pattern once and sends every search through run(), which copies the groups out as
 * strings with byte offsets, so a Match outlives its subject. search, match_at and full_match
 * differ only in the start and the anchoring options they hand to run(). find_all repeats run()
 * along the subject, and replace_all rebuilds the text from the offsets find_all reports. A
 * moved-from Regex holds no pattern and must be assigned to before it is used again.
 */
#include "util/regex.hpp"

// Must come before pcre2.h: it makes the unsuffixed pcre2_ names refer to the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>

#include "util/text.hpp"

namespace orvanta {

struct Regex::Impl {
    pcre2_code* code = nullptr;
    ~Impl() {
        if (code) pcre2_code_free(code);
    }
};

Regex::Regex(std::string_view pattern, unsigned flags) : impl_(std::make_unique<Impl>()) {
    // UCP makes \w, \d and \b follow Unicode properties, so \w also matches a Chinese character
    // and not just ASCII letters.
    uint32_t options = PCRE2_UTF | PCRE2_UCP;
    if (flags & IGNORE_CASE) options |= PCRE2_CASELESS;
    if (flags & DOT_ALL) options |= PCRE2_DOTALL;
    if (flags & MULTILINE) options |= PCRE2_MULTILINE;
    int error = 0;
    PCRE2_SIZE offset = 0;
    impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error,
                                &offset, nullptr);
    // The offset in the message counts bytes into the pattern. Throwing here still destroys impl_,
    // whose code is null.
    if (!impl_->code) {
        PCRE2_UCHAR buffer[256];
        pcre2_get_error_message(error, buffer, sizeof buffer);
        throw std::invalid_argument("regex does not compile at " + std::to_string(offset) + ": " +
                                    reinterpret_cast<const char*>(buffer));
    }
    // The result is ignored on purpose: without JIT support pcre2_match falls back to the
    // interpreter, slower but with the same matches.
    pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE);
}

// Defaulted here and not in the header because unique_ptr needs the complete Impl to delete it.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::optional<Regex::Match> Regex::run(std::string_view subject, std::size_t start, unsigned options) const {
    // A start equal to the size is still tried, since an empty match can sit at the very end.
    if (start > subject.size()) return std::nullopt;
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(impl_->code, nullptr), &pcre2_match_data_free);
    const int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                               start, options, data.get(), nullptr);
    // Negative codes cover both "no match" and errors such as invalid UTF-8 or an exceeded match
    // limit; callers see nullopt for either.
    if (rc <= 0) return std::nullopt;
    const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(data.get());
    uint32_t count = 0;
    pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &count);
    Match match;
    // rc is one more than the highest group that took part, so the pattern's own group count
    // drives the loop. With (a)|(b) on "a", rc is 2 and the count is 2: group 2 is still added,
    // without a value, and the vectors have count + 1 entries.
    for (uint32_t i = 0; i <= count; ++i) {
        const PCRE2_SIZE a = i < static_cast<uint32_t>(rc) ? vector[2 * i] : PCRE2_UNSET;
        const PCRE2_SIZE b = i < static_cast<uint32_t>(rc) ? vector[2 * i + 1] : PCRE2_UNSET;
        if (a == PCRE2_UNSET) {
            match.groups.emplace_back(std::nullopt);
            match.starts.push_back(std::string::npos);
            match.ends.push_back(std::string::npos);
        } else {
            match.groups.emplace_back(std::string(subject.substr(a, b - a)));
            match.starts.push_back(a);
            match.ends.push_back(b);
        }
    }
    return match;
}

std::optional<Regex::Match> Regex::search(std::string_view subject, std::size_t start) const {
    return run(subject, start, 0);
}

std::optional<Regex::Match> Regex::match_at(std::string_view subject, std::size_t start) const {
    return run(subject, start, PCRE2_ANCHORED);
}

// Anchoring the end inside the match lets PCRE2 backtrack to an alternative that reaches it: a|ab
// matches all of "ab", where a length check after an ordinary match would see only "a".
std::optional<Regex::Match> Regex::full_match(std::string_view subject) const {
    return run(subject, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
}

std::vector<Regex::Match> Regex::find_all(std::string_view subject) const {
    std::vector<Match> out;
    std::size_t pos = 0;
    // PCRE2 checks the UTF-8 of the subject from the start offset to its end on every call, which makes
    // a long text with many matches quadratic. The first search checks the whole subject (a failed
    // check is no match); the later ones start at the end of a match or on a code point boundary of
    // that same subject and skip the check.
    unsigned options = 0;
    // Example: x* on "axb" gives matches at 0-0, 1-2, 2-2 and 3-3; the last one needs the <= here.
    while (pos <= subject.size()) {
        auto m = run(subject, pos, options);
        options = PCRE2_NO_UTF_CHECK;
        if (!m) break;
        std::size_t next = m->end();
        if (next == m->start()) {
            // Empty match: step over one whole code point so UTF mode never lands mid-sequence.
            if (next >= subject.size()) {
                out.push_back(std::move(*m));
                break;
            }
            ++next;
            while (next < subject.size() && (static_cast<unsigned char>(subject[next]) & 0xC0) == 0x80)
                ++next;
        }
        out.push_back(std::move(*m));
        pos = next;
    }
    return out;
}

// The text between matches is copied as it stands. Replacing x* by "-" in "axb" gives "-a--b-".
std::string Regex::replace_all(std::string_view subject, std::string_view replacement) const {
    std::string out;
    std::size_t pos = 0;
    for (const Match& m : find_all(subject)) {
        out.append(subject.substr(pos, m.start() - pos));
        out.append(replacement);
        pos = m.end();
    }
    out.append(subject.substr(pos));
    return out;
}

// Returns a negative PCRE2 code when the pattern has no such name. The copy supplies the
// terminating NUL the call needs.
int Regex::group_index(std::string_view name) const {
    const std::string key(name);
    return pcre2_substring_number_from_name(impl_->code, reinterpret_cast<PCRE2_SPTR>(key.c_str()));
}

// `owner` must be the Regex that produced this match, because the name is looked up in its pattern
// and the number is then used on these groups.
std::optional<std::string> Regex::Match::named(const Regex& owner, std::string_view name) const {
    const int index = owner.group_index(name);
    if (index < 0 || static_cast<std::size_t>(index) >= groups.size()) return std::nullopt;
    return groups[static_cast<std::size_t>(index)];
}

}  // namespace orvanta
