// Output handling shared by the process implementations: splitting a byte stream into lines and
// keeping the tail of a stream. Internal to the platform layer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/process.hpp"
#include "util/text.hpp"

namespace orvanta::platform::detail {

// Splits a byte stream into lines at LF, CR LF and a lone CR.
class LineSplitter {
  public:
    std::string& buffer() {
        // Drops consumed lines once per read rather than once per line.
        if (head_ > 0) {
            data_.erase(0, head_);
            scan_ -= head_;
            head_ = 0;
        }
        return data_;
    }

    // The next complete line; at `end` of input also the unterminated rest.
    std::optional<std::string> take(bool end) {
        for (std::size_t i = scan_; i < data_.size(); ++i) {
            const char c = data_[i];
            if (c != '\n' && c != '\r') continue;
            std::size_t next = i + 1;
            if (c == '\r') {
                if (next == data_.size() && !end) {
                    scan_ = i;  // an LF may still follow in the next read
                    return std::nullopt;
                }
                if (next < data_.size() && data_[next] == '\n') ++next;
            }
            std::string line = text::sanitize(std::string_view(data_).substr(head_, i - head_));
            head_ = scan_ = next;
            return line;
        }
        scan_ = data_.size();
        if (!end || head_ == data_.size()) return std::nullopt;
        std::string line = text::sanitize(std::string_view(data_).substr(head_));
        head_ = scan_ = data_.size();
        return line;
    }

    // The bytes no returned line held, unsanitized; the splitter is empty afterwards.
    std::string rest() {
        std::string out = data_.substr(head_);
        data_.clear();
        head_ = scan_ = 0;
        return out;
    }

  private:
    std::string data_;
    std::size_t head_ = 0;  // start of the first line not yet returned
    std::size_t scan_ = 0;  // data_[head_, scan_) holds no line break
};

// The last STDERR_TAIL_LIMIT bytes of a stream, cut at a character boundary so that the cut does not
// show up as U+FFFD. Trimmed in batches: each byte is moved a bounded number of times however much
// a child writes.
class Tail {
  public:
    std::string& buffer() { return data_; }

    void trim() {
        if (data_.size() > 2 * STDERR_TAIL_LIMIT) drop_front(data_.size() - STDERR_TAIL_LIMIT);
    }

    std::string take() {
        if (data_.size() > STDERR_TAIL_LIMIT) drop_front(data_.size() - STDERR_TAIL_LIMIT);
        return std::exchange(data_, std::string());
    }

  private:
    void drop_front(std::size_t count) {
        // At most three UTF-8 continuation bytes follow the start of a character.
        for (int i = 0; i < 3 && count < data_.size() && (data_[count] & 0xC0) == 0x80; ++i) ++count;
        data_.erase(0, count);
    }

    std::string data_;
};

}  // namespace orvanta::platform::detail
