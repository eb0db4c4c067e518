// The entries a person picks from a numbered list, typed as ranges: "1-3,7,10-" or "all".
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace orvanta {

// The indices the text selects among 1..total, sorted, each once. Parts are separated by commas,
// semicolons, "、" or blanks (full-width forms too); a part is a number, "a-b", "a-" (to the end) or
// "-b" (from the start), with "~" or full-width "－"/"～" accepted for the dash and full-width digits
// for digits. "all" (any letter case) or "全部" selects everything. A range reaching past the end
// stops at total. Throws InputError with a Chinese message that names the part it could not use:
// an empty text, a part that is no number or range, 0, a number past total, a range whose start
// lies past its end or past total.
std::vector<std::int64_t> item_ranges(std::string_view text, std::int64_t total);

}  // namespace orvanta
