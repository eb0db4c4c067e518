/*
 * Looks up user-visible text through one installable function and fills in its placeholders. With
 * no function installed, or when it returns an empty string, the source text is used.
 */
#include "util/translate.hpp"

#include <string>
#include <utility>
#include <vector>

namespace orvanta::text {

namespace {

// Being a local static, it is created on first use. Access is not locked, so install the
// translator before other threads translate.
TranslateFunction& installed() {
    static TranslateFunction function;
    return function;
}

}  // namespace

void install_translator(TranslateFunction translate) {
    installed() = std::move(translate);
}

std::string translate(const char* context, const char* source, const char* disambiguation, int n) {
    std::string result;
    if (const TranslateFunction& function = installed()) result = function(context, source, disambiguation, n);
    if (result.empty()) result = source ? source : "";
    // A negative n means there is no count, and "%n" stays as written; with 3, "%n files" becomes
    // "3 files".
    if (n < 0) return result;
    const std::string number = std::to_string(n);
    std::string out;
    out.reserve(result.size());
    for (std::size_t i = 0; i < result.size(); ++i) {
        if (result[i] == '%' && i + 1 < result.size() && result[i + 1] == 'n') {
            out += number;
            ++i;
        } else {
            out += result[i];
        }
    }
    return out;
}

// One pass over the pattern, so a "%2" inside an inserted value is not expanded. A placeholder has
// one digit: "%10" is value 1 followed by "0". One without a value stays in the text.
std::string arg(std::string_view pattern, std::initializer_list<std::string_view> values) {
    const std::vector<std::string_view> list(values);
    std::string out;
    out.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            const std::size_t index = static_cast<std::size_t>(pattern[i + 1] - '1');
            if (index < list.size()) {
                out.append(list[index]);
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

}  // namespace orvanta::text
