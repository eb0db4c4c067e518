/*
 * Names an exception by trying dynamic casts in turn, with "Error" when none fits.
 */
#include "util/errors.hpp"

#include <filesystem>
#include <system_error>

namespace orvanta {

std::string error_kind(const std::exception& error) {
    if (auto* app = dynamic_cast<const AppError*>(&error)) return app->kind();
    // Must stay ahead of the std::system_error test: that is its base class and would match first.
    if (dynamic_cast<const std::filesystem::filesystem_error*>(&error)) return "FileSystemError";
    if (dynamic_cast<const std::system_error*>(&error)) return "SystemError";
    if (dynamic_cast<const JobPaused*>(&error)) return "JobPaused";
    if (dynamic_cast<const JobCancelled*>(&error)) return "JobCancelled";
    if (dynamic_cast<const std::bad_alloc*>(&error)) return "MemoryError";
    return "Error";
}

}  // namespace orvanta
