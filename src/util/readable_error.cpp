#include "util/readable_error.hpp"

#include <array>

#include "util/regex.hpp"
#include "util/text.hpp"
#include "util/translate.hpp"

namespace orvanta::errors {

namespace {

struct Failure {
    const char* sentence;
    const char* pattern;  // searched anywhere in the text, ignoring case
};

// First match wins. The order matters where one text names two things: a usage error lists every
// option (time-outs among them), a DNS look-up can "time out", a "504 Gateway Timeout" is the
// platform's answer rather than our connection's, and a file error may quote a path with any word.
constexpr std::array FAILURES = {
    Failure{ORV_TRANSLATE_NOOP("Errors", "下载组件版本过旧，不支持本程序使用的参数，请更新 yt-dlp。"),
            R"(no such option|ambiguous option|unrecognized option|unknown option|yt-dlp(?:\.exe)?: error:)"},
    // The video platform's own refusals, as the downloader words them.
    Failure{ORV_TRANSLATE_NOOP("Errors", "YouTube 要求人机验证，请更换网络或代理后再试。"),
            R"(confirm you(?:'|’)?re not a bot|Sign in to confirm you(?:'|’)?re not)"},
    Failure{ORV_TRANSLATE_NOOP("Errors", "该视频有年龄限制，需要登录才能观看。"),
            R"(Sign in to confirm your age|age[- ]restricted)"},
    Failure{
        ORV_TRANSLATE_NOOP("Errors", "视频不可用：可能已被删除、设为私享或不在本地区提供。"),
        R"(Video unavailable|This video is private|\bPrivate video\b|This video has been removed|no longer available|available in your country)"},
    Failure{
        ORV_TRANSLATE_NOOP("Errors", "磁盘空间不足，请清理磁盘或更换下载目录。"),
        R"(No space left on device|not enough space on the disk|\bENOSPC\b|Errno 28\]|WinError 112\]|\bdisk full\b)"},
    Failure{
        ORV_TRANSLATE_NOOP("Errors", "文件名或路径过长，请更换较短的下载目录。"),
        R"(File ?name too long|filename or extension is too long|\bENAMETOOLONG\b|Errno 36\]|WinError 206\])"},
    Failure{
        ORV_TRANSLATE_NOOP("Errors", "没有读写权限，请检查下载目录的权限或更换下载目录。"),
        R"(Permission denied|Access is denied|Operation not permitted|Read-only file system|\bEACCES\b|\bEPERM\b|Errno 13\]|WinError 5\])"},
    Failure{
        ORV_TRANSLATE_NOOP("Errors", "安全连接的证书校验失败，请检查系统时间和网络代理设置。"),
        R"(SSL certificate problem|certificate verify failed|CERTIFICATE_VERIFY_FAILED|no alternative certificate subject name|certificate verification failed|SSL peer certificate|certificate has expired|self[- ]signed certificate|SEC_E_UNTRUSTED_ROOT|SEC_E_CERT_EXPIRED|CERT_TRUST_)"},
    Failure{
        ORV_TRANSLATE_NOOP("Errors", "无法解析服务器地址，请检查网络连接或代理设置。"),
        R"(Could not resolve (?:host|proxy)|Name or service not known|Temporary failure in name resolution|getaddrinfo failed|nodename nor servname|No address associated with hostname|Failed to resolve|Resolving timed out|Errno -[23]\]|Errno 11001\]|Errno 11004\])"},
    Failure{ORV_TRANSLATE_NOOP("Errors", "访问被拒绝或下载链接已过期，请重试。"),
            R"(HTTP Error 403\b|\b403:? Forbidden)"},
    Failure{ORV_TRANSLATE_NOOP("Errors", "要访问的内容不存在，可能已被删除或链接已失效。"),
            R"(HTTP Error 404\b|\b404:? Not Found)"},
    Failure{
        ORV_TRANSLATE_NOOP("Errors", "平台服务器繁忙，请稍后再试。"),
        R"(HTTP Error 5\d\d\b|\b5\d\d:? (?:Internal Server Error|Bad Gateway|Service Unavailable|Gateway Time-?out))"},
    Failure{
        ORV_TRANSLATE_NOOP("Errors", "无法连接到服务器，请检查网络连接或代理设置。"),
        R"(Connection refused|actively refused|Couldn't connect to server|Failed to connect to|Network is unreachable|No route to host|Errno 111\]|Errno 101\]|Errno 113\]|WinError 1006[15]\])"},
    Failure{
        ORV_TRANSLATE_NOOP("Errors", "网络连接被中断，请检查网络后重试。"),
        R"(Connection reset|forcibly closed by the remote host|Connection aborted|Remote end closed connection|RemoteDisconnected|Empty reply from server|transfer closed with|IncompleteRead|Recv failure|Send failure|Errno 104\]|WinError 10054\])"},
    Failure{ORV_TRANSLATE_NOOP("Errors", "网络连接超时，请检查网络后重试。"),
            R"(timed out|\btime-?out\b|Operation too slow|Errno 110\]|WinError 10060\]|^网络请求超时：)"},
};

// Our own network layer's messages: a prefix in front of libcurl's text, which is what tells the
// failure. The layer words it in the user's language; the patterns above read the Chinese one.
constexpr std::array NETWORK_PREFIXES = {"网络请求失败：", "网络请求超时："};

// The prefix as the network layer writes it in the user's language (its pattern without the value).
std::string translated_prefix(const char* prefix) {
    return text::arg(text::translate("Network", std::string(prefix).append("%1").c_str()), "");
}

// A message of the network layer in another language, its prefix put back into Chinese so that the
// patterns read it the same way.
std::string with_chinese_prefix(const std::string& text) {
    for (const char* prefix : NETWORK_PREFIXES) {
        const std::string translated = translated_prefix(prefix);
        if (translated != prefix && !translated.empty() && text::starts_with(text, translated))
            return prefix + text.substr(translated.size());
    }
    return text;
}

// A sentence of ours in the user's language.
std::string sentence_of(const Failure& failure) {
    return text::translate("Errors", failure.sentence);
}

const std::vector<Regex>& patterns() {
    static const std::vector<Regex> compiled = [] {
        std::vector<Regex> out;
        for (const Failure& failure : FAILURES)
            out.emplace_back(failure.pattern, Regex::IGNORE_CASE | Regex::MULTILINE);
        return out;
    }();
    return compiled;
}

bool is_han(char32_t cp) {
    return (cp >= 0x3400 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
           (cp >= 0x20000 && cp <= 0x2FFFF);
}

// A message the product already words for people: it starts in Chinese (and is not one of the
// network layer's prefixes), or it already carries one of our sentences.
bool already_readable(const std::string& text) {
    for (const Failure& failure : FAILURES)
        if (text::contains(text, failure.sentence) || text::contains(text, sentence_of(failure))) return true;
    for (const char* prefix : NETWORK_PREFIXES)
        if (text::starts_with(text, prefix) || text::starts_with(text, translated_prefix(prefix)))
            return false;
    const std::u32string head = text::decode(text::first_chars(text, 1));
    return !head.empty() && is_han(head.front());
}

}  // namespace

Explained explain(std::string_view technical) {
    Explained explained{"", std::string(technical)};
    const std::string trimmed = text::trim(text::sanitize(technical));
    if (trimmed.empty() || already_readable(trimmed)) return explained;
    const std::string read = with_chinese_prefix(trimmed);
    const std::vector<Regex>& compiled = patterns();
    for (std::size_t i = 0; i < FAILURES.size(); ++i) {
        if (compiled[i].matches(read)) {
            explained.sentence = sentence_of(FAILURES[i]);
            break;
        }
    }
    return explained;
}

std::string summary(std::string_view technical) {
    const std::string trimmed = text::trim(text::sanitize(technical));
    // A text we wrapped before: its sentence, without the technical text after it.
    for (const Failure& failure : FAILURES) {
        if (text::starts_with(trimmed, failure.sentence)) return text::translate("Errors", failure.sentence);
        if (const std::string sentence = sentence_of(failure); text::starts_with(trimmed, sentence))
            return sentence;
    }
    const Explained explained = explain(trimmed);
    if (!explained.sentence.empty()) return explained.sentence;
    return !trimmed.empty() && already_readable(trimmed) ? trimmed : std::string();
}

std::string readable(std::string_view technical) {
    const Explained explained = explain(technical);
    if (explained.sentence.empty()) return explained.technical;
    return text::arg(text::translate("Errors", "%1（%2）", "a sentence and the technical text it explains"),
                     explained.sentence, explained.technical);
}

std::string readable(std::string_view technical, std::size_t max_chars) {
    const Explained explained = explain(technical);
    if (explained.sentence.empty()) return text::last_chars(explained.technical, max_chars);
    return framed(explained.sentence, explained.technical, max_chars);
}

std::string framed(std::string_view sentence, std::string_view technical, std::size_t max_chars) {
    const std::string frame_pattern =
        text::translate("Errors", "%1（%2）", "a sentence and the technical text it explains");
    // The characters the frame adds around the two texts.
    const std::size_t frame = text::length(sentence) + text::length(text::arg(frame_pattern, "", ""));
    if (max_chars <= frame) return text::first_chars(sentence, max_chars);
    return text::arg(frame_pattern, sentence, text::last_chars(technical, max_chars - frame));
}

}  // namespace orvanta::errors
