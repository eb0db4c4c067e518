// Conversions between the core's UTF-8 text and Qt's strings.
#pragma once

#include <QString>

#include <string_view>

namespace orvanta::ui {

inline QString qtext(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace orvanta::ui
