// What the platform listings share inside the lister: the pause before each request, stop checks,
// numbering and reporting of entries as pages arrive. Not for callers outside the lister.
#pragma once

#include <chrono>
#include <exception>
#include <stop_token>
#include <string>
#include <vector>

#include "engines/collection_lister.hpp"
#include "util/errors.hpp"

namespace orvanta {

// A stop request was seen; the listing unwinds with what it has.
class ListingStopped : public std::exception {
  public:
    const char* what() const noexcept override { return "stopped"; }
};

// The platform kept refusing after the back-off.
class RiskControlRefusal : public AppError {
  public:
    using AppError::AppError;
    const char* kind() const noexcept override { return "RiskControlRefusal"; }
};

// Waits `duration` unless a stop is requested first; true when the whole time passed.
bool wait_unless_stopped(const std::stop_token& stop, std::chrono::milliseconds duration);

class ListingRun {
  public:
    ListingRun(Collection& collection, const ListingOptions& options)
        : collection(collection), options(options) {}

    // Throws ListingStopped once a stop is requested.
    void check_stop() const;
    // Waits unless a stop request comes first (then throws ListingStopped).
    void wait(std::chrono::milliseconds duration) const;
    // Before every request: the page pause, except before the first request of the listing.
    void pace();
    // Numbers the entries on from the last one, appends them and reports them as one page.
    void add(std::vector<CollectionEntry> entries);

    Collection& collection;
    const ListingOptions& options;

  private:
    bool _requested = false;
};

// The Bilibili listings, with the saved login cookie ("" without one).
void list_bilibili(const CollectionLink& link, const std::string& cookie, ListingRun& run);
// The YouTube listings through the downloader.
void list_youtube(const CollectionLink& link, const Toolchain& tools, ListingRun& run);

}  // namespace orvanta
