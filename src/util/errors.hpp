// Error types shared by every layer: user-facing failures and the two stop signals of a job worker.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace orvanta {

// A failure whose message is a user-facing sentence, shown unchanged by the window and the command line.
class AppError : public std::runtime_error {
  public:
    explicit AppError(const std::string& message) : std::runtime_error(message) {}
    // Short class name used in log lines and command-line diagnostics.
    virtual const char* kind() const noexcept { return "AppError"; }
};

// A failure told in one short sentence, with the technical text behind it (a tool's output, one
// line per attempt) kept apart: the log and the detail view show it, the notice does not.
class DetailedError : public AppError {
  public:
    DetailedError(const std::string& message, std::string detail)
        : AppError(message), detail_(std::move(detail)) {}
    const std::string& detail() const noexcept { return detail_; }

  private:
    std::string detail_;
};

// A failure caused by what the user typed or stored (platform key, link, folder, proxy address).
class InputError : public AppError {
  public:
    using AppError::AppError;
    const char* kind() const noexcept override { return "InputError"; }
};

// Stop signals of a job worker; never shown to the user.
class JobPaused : public std::exception {
  public:
    const char* what() const noexcept override { return "paused"; }
};

class JobCancelled : public std::exception {
  public:
    const char* what() const noexcept override { return "cancelled"; }
};

// The kind name of any exception, for log lines and diagnostics.
std::string error_kind(const std::exception& error);

}  // namespace orvanta
