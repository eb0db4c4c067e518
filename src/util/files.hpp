// Small file helpers: whole-file reads and the atomic replace used for every file the program rewrites.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta::files {

// The whole file as bytes; nullopt when it cannot be opened or read.
std::optional<std::string> read(const std::filesystem::path& path);

// `path` with its suffix replaced by ".tmp" ("settings.json" -> "settings.tmp").
std::filesystem::path temporary_sibling(const std::filesystem::path& path);

// Writes the bytes into the ".tmp" sibling, then renames it over `path`. Parent folders are created.
// Throws std::filesystem::filesystem_error; on failure `path` keeps its old content.
void write_atomic(const std::filesystem::path& path, std::string_view bytes);

// Writes bytes to `path` directly (truncating). Throws std::filesystem::filesystem_error.
void write(const std::filesystem::path& path, std::string_view bytes);

}  // namespace orvanta::files
