#include "util/readable_error.hpp"

namespace orvanta::errors {

Explained explain(std::string_view technical) { return {"", std::string(technical)}; }

std::string readable(std::string_view technical) {
    const Explained explained = explain(technical);
    if (explained.sentence.empty()) return explained.technical;
    return explained.sentence + "（" + explained.technical + "）";
}

}  // namespace orvanta::errors
