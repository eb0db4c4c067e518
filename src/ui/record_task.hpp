// Background work whose result is a record: it runs like NativeApplication::_async, and the record,
// not a JSON copy of it, reaches the handler on the UI thread.
#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "ui/native_application.hpp"

namespace orvanta::ui {

template <class Work, class Done>
void async_record(NativeApplication& app, Work work, Done done, NativeApplication::Failure failure = {}) {
    using Record = std::invoke_result_t<Work&>;
    // Written by the worker before its result is posted, read on the UI thread after: never at once.
    auto result = std::make_shared<std::optional<Record>>();
    app._async(
        [work = std::move(work), result]() mutable -> Json {
            result->emplace(work());
            return Json();
        },
        [done = std::move(done), result](const Json&) { done(**result); }, std::move(failure));
}

}  // namespace orvanta::ui
