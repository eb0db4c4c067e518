// Bilibili's WBI request signature, which the "wbi" endpoints (an uploader's videos, the player)
// demand: the two keys of the nav answer mixed into one, an MD5 over the sorted query, and the
// keys kept for the day they last.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/json.hpp"

namespace orvanta {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// The keys change about daily; older ones are fetched again.
inline constexpr std::chrono::hours WBI_KEY_LIFETIME{6};

struct WbiKeys {
    std::string img_key;  // 32 hex characters each
    std::string sub_key;
};

// The keys of a nav answer (logged in or not: a logged-out answer carries them too); nullopt when
// it has none. A key is the file name of its picture address without the extension.
std::optional<WbiKeys> wbi_keys_of(const Json& nav);

// The 32 characters of img_key + sub_key that the site's script picks, in its order.
std::string wbi_mixin_key(const WbiKeys& keys);

// The text the signature covers: the parameters and "wts" sorted by name, the characters !'()*
// taken out of the values, names and values percent-encoded as JavaScript's encodeURIComponent
// does (space as %20), joined with "&".
std::string wbi_signed_text(const QueryPairs& params, std::int64_t wts);

// "w_rid": the lower-case hex MD5 of the signed text followed by the mixin key.
std::string wbi_signature(const QueryPairs& params, std::int64_t wts, const WbiKeys& keys);

// The parameters as they are sent: the original ones, then "wts" and "w_rid".
QueryPairs wbi_sign(QueryPairs params, const WbiKeys& keys, std::int64_t wts);

// Whether an answer is risk control's refusal rather than the content: -352 (often with a voucher),
// -412, -799, or code 0 with nothing but a voucher; -403 only for a signed call, where it means a
// signature the site did not accept (elsewhere it is a plain "no access").
bool bilibili_refused(const Json& payload, bool signed_call);

// The keys last fetched, shared by every listing of the process.
class WbiKeyCache {
  public:
    // The keys while they are younger than WBI_KEY_LIFETIME; nullopt otherwise.
    std::optional<WbiKeys> get() const;
    void put(WbiKeys keys);
    // After a refused signature: the next call fetches them again.
    void forget();

  private:
    mutable std::mutex _lock;
    std::optional<WbiKeys> _keys;
    std::chrono::steady_clock::time_point _fetched;
};

WbiKeyCache& wbi_key_cache();

}  // namespace orvanta
