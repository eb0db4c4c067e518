// A small RAII wrapper over PCRE2 (8-bit, UTF mode): compile once, search many times.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

class Regex {
  public:
    enum Flags : unsigned {
        NONE = 0,
        IGNORE_CASE = 1u << 0,
        DOT_ALL = 1u << 1,
        MULTILINE = 1u << 2,
    };

    struct Match {
        // Group 0 is the whole match; an unset group has no value.
        std::vector<std::optional<std::string>> groups;
        std::vector<std::size_t> starts;  // byte offsets, npos for unset groups
        std::vector<std::size_t> ends;

        const std::string& text() const { return *groups[0]; }
        std::string group(std::size_t index) const {
            return index < groups.size() && groups[index] ? *groups[index] : std::string();
        }
        bool has(std::size_t index) const { return index < groups.size() && groups[index].has_value(); }
        std::optional<std::string> named(const Regex& owner, std::string_view name) const;
        std::size_t start() const { return starts[0]; }
        std::size_t end() const { return ends[0]; }
    };

    // Throws std::invalid_argument for a pattern that does not compile (a programming error).
    explicit Regex(std::string_view pattern, unsigned flags = NONE);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // First match at or after byte offset `start`. Invalid UTF-8 in the subject never matches.
    std::optional<Match> search(std::string_view subject, std::size_t start = 0) const;
    // Match that must begin exactly at `start` (anchored) / cover the whole subject.
    std::optional<Match> match_at(std::string_view subject, std::size_t start = 0) const;
    std::optional<Match> full_match(std::string_view subject) const;
    // Every non-overlapping match, left to right.
    std::vector<Match> find_all(std::string_view subject) const;
    bool matches(std::string_view subject) const { return search(subject).has_value(); }
    // Replaces every match with the literal text.
    std::string replace_all(std::string_view subject, std::string_view replacement) const;

    int group_index(std::string_view name) const;

  private:
    std::optional<Match> run(std::string_view subject, std::size_t start, unsigned options) const;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvanta
