// The core's texts in the user's language. The core is plain C++ and does not know where the
// translations come from: a front end installs one function at start (the window and the command
// line install Qt's), and until then every text is its Chinese source, unchanged.
//
// The calls keep the shape of QCoreApplication::translate so that lupdate collects them:
//   text::translate("Context", "中文原文")                  — a fixed text
//   text::translate("Context", "共 %n 个视频", nullptr, n)   — a count; %n is the number
//   text::arg(text::translate("Context", "已保存到 %1"), path) — a text with values
// Texts that are stored or compared (a job's phase, settings values) stay Chinese in the core and
// are marked with ORV_TRANSLATE_NOOP so that lupdate still sees them; the window translates them
// when it shows them.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

// Marks a text for lupdate without translating it here (it is stored, compared or translated later).
#define ORV_TRANSLATE_NOOP(context, source) source

namespace orvanta::text {

// Returns the translation of `source`, or an empty string when there is none.
using TranslateFunction =
    std::function<std::string(const char* context, const char* source, const char* disambiguation, int n)>;

// Replaces the installed function (an empty one removes it). Meant for the start of the program,
// before other threads run.
void install_translator(TranslateFunction translate);

// The installed translation of `source`, else `source` itself. Either way "%n" becomes `n` when
// n >= 0.
std::string translate(const char* context, const char* source, const char* disambiguation = nullptr, int n = -1);

// Fills %1 … %9 with `values` in order, like QString::arg with several arguments: each marker is
// replaced once, in one pass, so a value that contains "%2" is never read as a marker. A marker
// without a value stays as it is.
std::string arg(std::string_view pattern, std::initializer_list<std::string_view> values);

template <typename... Values>
std::string arg(std::string_view pattern, const Values&... values) {
    return arg(pattern, {std::string_view(values)...});
}

}  // namespace orvanta::text
