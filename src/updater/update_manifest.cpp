/*
 * Turns the body of an update manifest into a checked UpdateManifest and decides whether it offers
 * a newer version. read_manifest guards size and encoding and parses the JSON; validate_manifest
 * then tests identity, version, address, hash and size, and the first broken rule ends it with an
 * AppError. Only after these does it fill in the optional members, which fall back to defaults.
 * check_update_archive applies the archive rules to a record that did not come through this path.
 * Nothing here keeps state between calls.
 */
#include "updater/update_manifest.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "util/errors.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"
#include "util/url.hpp"

namespace orvanta {

namespace {

constexpr std::int64_t INT64_HIGH = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t INT64_LOW = std::numeric_limits<std::int64_t>::min();

// A plain range test, because std::isdigit is undefined for the negative char values that UTF-8
// bytes can have.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A whole number from decimal digits; saturates instead of overflowing (only ever compared with small
// limits afterwards).
std::int64_t saturating_decimal(std::string_view digits, bool negative) {
    std::int64_t value = 0;
    for (char c : digits) {
        if (c == '_') continue;
        const int d = c - '0';
        // Tested before multiplying, since signed overflow is undefined. With value
        // 922337203685477580 a next digit 7 still fits and gives exactly INT64_HIGH, while an 8
        // saturates.
        if (value > (INT64_HIGH - d) / 10) return negative ? INT64_LOW : INT64_HIGH;
        value = value * 10 + d;
    }
    // The value is at most INT64_HIGH here, so negating it cannot overflow.
    return negative ? -value : value;
}

// A manifest integer read "as an integer": 0 when missing or empty, fractions cut to
// their whole part, a text only when it is a whole decimal numeral (blanks around, a sign and "_"
// between digits allowed). Anything else fails with `message`.
std::int64_t manifest_integer(const Json* value, const char* message) {
    if (json::is_empty(value)) return 0;
    if (value->is_boolean()) return 1;  // true; false is empty
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        const std::uint64_t u = value->get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(INT64_HIGH) ? INT64_HIGH : static_cast<std::int64_t>(u);
    }
    if (value->is_number_float()) {
        const double d = value->get<double>();
        if (!std::isfinite(d)) throw AppError(text::translate("Updater", message));
        const double whole = std::trunc(d);
        // Casting a double outside the range of int64 is undefined. The bound 9.2e18 lies a little
        // below 2^63 (about 9.223e18), so whatever passes both tests can be cast.
        if (whole >= 9.2e18) return INT64_HIGH;
        if (whole <= -9.2e18) return INT64_LOW;
        return static_cast<std::int64_t>(whole);
    }
    if (value->is_string()) {
        std::string_view t;
        // Has to be a named string: t is a view into it and would dangle over a temporary.
        const std::string trimmed = text::trim(value->get_ref<const std::string&>());
        t = trimmed;
        bool negative = false;
        if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
            negative = t.front() == '-';
            t.remove_prefix(1);
        }
        // Digits at both ends rule out a lone sign, "_5" and "5_". In the loop "1_000" then passes
        // and reads as 1000, while "1__0" fails at its first "_".
        if (t.empty() || !is_digit(t.front()) || !is_digit(t.back()))
            throw AppError(text::translate("Updater", message));
        for (std::size_t i = 0; i < t.size(); ++i) {
            if (is_digit(t[i])) continue;
            if (t[i] == '_' && is_digit(t[i + 1])) continue;  // never last: the last is a digit
            throw AppError(text::translate("Updater", message));
        }
        return saturating_decimal(t, negative);
    }
    throw AppError(text::translate("Updater", message));  // a non-empty array or object
}

// Text members: strings as they are, other values in their text form (json::as_text).
std::string text_or(const Json& object, std::string_view key, const std::string& fallback) {
    // A member that is present but empty gets the fallback too, just like a missing one.
    const Json* value = json::get(object, key);
    return json::is_empty(value) ? fallback : json::as_text(value);
}

}  // namespace

VersionTuple version_tuple(std::string_view value) {
    std::string t = text::ascii_lower(text::trim(value));
    std::string_view rest = t;
    if (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);
    VersionTuple numbers{0, 0, 0, 0};
    std::size_t groups = 0;
    while (true) {
        std::size_t digits = 0;
        while (digits < rest.size() && is_digit(rest[digits])) ++digits;
        // No digits means an empty text, a doubled dot or a dot at the end. The test for four
        // groups stops a fifth before it is written past the end of the array.
        if (digits == 0 || groups == 4) throw AppError(text::translate("Updater", VERSION_FORMAT_ERROR));
        std::string_view group = rest.substr(0, digits);
        while (group.size() > 1 && group.front() == '0') group.remove_prefix(1);
        // Leading zeros are already gone and do not count. Nineteen nines still fit into 64
        // unsigned bits, whose maximum is about 1.8e19.
        if (group.size() > 19) throw AppError(text::translate("Updater", VERSION_FORMAT_ERROR));
        std::uint64_t number = 0;
        for (char c : group) {
            const auto d = static_cast<std::uint64_t>(c - '0');
            if (number > (std::numeric_limits<std::uint64_t>::max() - d) / 10)
                throw AppError(text::translate("Updater", VERSION_FORMAT_ERROR));
            number = number * 10 + d;
        }
        numbers[groups++] = number;
        rest.remove_prefix(digits);
        if (rest.empty()) break;
        if (rest.front() != '.') throw AppError(text::translate("Updater", VERSION_FORMAT_ERROR));
        rest.remove_prefix(1);
    }
    if (groups < 2) throw AppError(text::translate("Updater", VERSION_FORMAT_ERROR));
    return numbers;
}

VersionTuple version_tuple(const Json* value) {
    return version_tuple(json::as_text(value));
}

bool is_newer_version(std::string_view candidate, std::string_view current) {
    // Arrays compare group by group as numbers, so 1.10 is newer than 1.9, which a comparison of
    // the texts would get wrong. Equal versions give false.
    return version_tuple(candidate) > version_tuple(current);
}

// Scheme and host are judged first, so a foreign address is reported as untrusted even when it is
// malformed as well. Callers should go on with the returned text, as that is the form the rules
// were tested on.
std::string _trusted_https_url(std::string_view value) {
    const std::string address = text::trim(value);
    const url::Parts parts = url::split(address);
    // A host in brackets is an IP literal, never one of the update site's names.
    const std::size_t at = parts.netloc.rfind('@');
    // The host begins after the last "@". The position is never beyond the end of netloc, so
    // compare does not throw even when "@" is its last character.
    const bool bracketed = parts.netloc.compare(at == std::string::npos ? 0 : at + 1, 1, "[") == 0;
    const bool trusted_host = !parts.bad_ipv6 && !bracketed &&
                              std::find(TRUSTED_UPDATE_HOSTS.begin(), TRUSTED_UPDATE_HOSTS.end(),
                                        parts.hostname) != TRUSTED_UPDATE_HOSTS.end();
    if (parts.scheme != "https" || !trusted_host)
        throw AppError(text::translate("Updater", UNTRUSTED_UPDATE_URL));

    // Any user information, even an empty one ("https://@host/"), has no place in an update address.
    if (at != std::string::npos) throw AppError(text::translate("Updater", MALFORMED_UPDATE_URL));
    if (!parts.fragment.empty()) throw AppError(text::translate("Updater", MALFORMED_UPDATE_URL));
    // A port is allowed, but only a real one: the HTTP client could not use anything else.
    const std::optional<int> port = url::port_number(parts);
    // A port that is written but yields no number is refused just like port 0; an address without
    // a port passes.
    if (parts.port && (!port || *port == 0)) throw AppError(text::translate("Updater", MALFORMED_UPDATE_URL));
    // Blanks and control characters (a NUL included) are never part of a well-formed address.
    const bool stray = std::any_of(address.begin(), address.end(), [](char c) {
        // As a signed char, a byte of 0x80 or more would be negative and count as a control
        // character.
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    });
    if (stray) throw AppError(text::translate("Updater", MALFORMED_UPDATE_URL));
    return address;
}

namespace {

// The messages of the header as the translations know them.
static_assert(std::string_view(VERSION_FORMAT_ERROR) == ORV_TRANSLATE_NOOP("Updater", "版本号格式不正确。"));
// A text changed in the header alone stops the build here instead of quietly losing its
// translation.
static_assert(std::string_view(UNTRUSTED_UPDATE_URL) ==
              ORV_TRANSLATE_NOOP("Updater", "更新包地址不是受信任的Tessmar HTTPS 地址。"));
static_assert(std::string_view(MALFORMED_UPDATE_URL) ==
              ORV_TRANSLATE_NOOP("Updater", "更新包地址格式不正确。"));

constexpr const char* BAD_SHA256 = ORV_TRANSLATE_NOOP("Updater", "云端更新清单缺少有效的 SHA-256。");
constexpr const char* BAD_SIZE = ORV_TRANSLATE_NOOP("Updater", "云端更新包大小不正确。");

// Accepts lower-case digits only, so a caller that wants to allow upper case has to convert first,
// as validate_manifest does.
bool is_sha256(const std::string& value) {
    return value.size() == 64 && std::all_of(value.begin(), value.end(),
                                             [](char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// The hash is taken as it stands: blanks or upper-case digits, which validate_manifest evens out,
// fail here.
void check_update_archive(const UpdateArchive& archive) {
    _trusted_https_url(archive.url);
    if (!is_sha256(archive.sha256)) throw AppError(text::translate("Updater", BAD_SHA256));
    if (archive.size <= 0 || archive.size > MAX_UPDATE_BYTES)
        throw AppError(text::translate("Updater", BAD_SIZE));
}

UpdateManifest validate_manifest(const Json& payload, const ManifestOptions& options) {
    if (!payload.is_object()) throw AppError(text::translate("Updater", "云端更新清单格式不正确。"));

    const char* const not_ours = ORV_TRANSLATE_NOOP("Updater", "云端更新清单不属于Orvanta。");
    // A missing schemaVersion reads as 0 and is refused below as a foreign manifest.
    const std::int64_t schema = manifest_integer(json::get(payload, "schemaVersion"), not_ours);
    const std::string product = text::lower(json::as_text(json::get(payload, "product")));
    if (schema != 1 || product != "orvanta") throw AppError(text::translate("Updater", not_ours));

    const std::string version = text::trim(json::as_text(json::get(payload, "version")));
    // Called for its exception alone, so that a malformed version fails before the download is
    // looked at.
    version_tuple(version);

    const Json* download = json::get(payload, "download");
    if (!download || !download->is_object())
        throw AppError(text::translate("Updater", "云端更新清单缺少下载信息。"));

    const std::string url = _trusted_https_url(json::as_text(json::get(*download, "url")));

    const std::string sha256 = text::ascii_lower(text::trim(json::as_text(json::get(*download, "sha256"))));
    if (!is_sha256(sha256)) throw AppError(text::translate("Updater", BAD_SHA256));

    const std::int64_t size = manifest_integer(json::get(*download, "size"), BAD_SIZE);
    // A missing size arrives as 0 and a saturated one as the int64 maximum, and both fail here.
    // Exactly 1073741824 bytes still passes.
    if (size <= 0 || size > MAX_UPDATE_BYTES) throw AppError(text::translate("Updater", BAD_SIZE));

    UpdateManifest manifest;
    const Json* notes_value = json::get(payload, "notes");
    if (notes_value && notes_value->is_array()) {
        for (const Json& element : *notes_value) {
            // The limit counts the notes kept, not the elements read: of 25 elements with 5 blank
            // ones, all 20 others are taken.
            if (manifest.notes.size() == 20) break;
            std::string note = json::as_text(&element);
            if (text::trim(note).empty()) continue;
            manifest.notes.push_back(std::move(note));
        }
    }
    manifest.channel = text_or(payload, "channel", "stable");
    manifest.version = version;
    manifest.published_at = text_or(payload, "publishedAt", "");
    manifest.mandatory = !json::is_empty(json::get(payload, "mandatory"));
    manifest.summary = text_or(payload, "summary",
                               text::arg(text::translate("Updater", "%1 %2 已发布。"), APP_NAME, version));
    manifest.download = {url, sha256, size};
    manifest.current_version = options.current_version;
    // Worked out from the two versions; an "available" member in the payload is ignored, so a
    // stored manifest is judged anew against the current version. A malformed current_version
    // throws here.
    manifest.available = is_newer_version(version, options.current_version);
    return manifest;
}

UpdateManifest read_manifest(std::string_view body, const ManifestOptions& options) {
    // The size comes first, so that an oversized body is neither scanned nor parsed.
    if (body.size() > MAX_MANIFEST_BYTES) throw AppError(text::translate("Updater", "云端更新清单过大。"));
    // Strict UTF-8; a byte-order mark is not skipped and so fails as JSON.
    const bool bom = body.starts_with("\xEF\xBB\xBF");
    // Stays empty for a byte-order mark, bad UTF-8 and bad JSON alike, which gives all three the
    // same message.
    std::optional<Json> payload;
    if (!bom && text::is_strict_utf8(body)) payload = json::parse(body);
    if (!payload) throw AppError(text::translate("Updater", "云端更新清单无法读取。"));
    return validate_manifest(*payload, options);
}

}  // namespace orvanta
