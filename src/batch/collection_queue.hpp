// From a listed collection to jobs: the chosen entries as downloads into the collection's own
// folder, each name led by its index so that the files sort as the list does, without the entries
// that already have a job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engines/collection_records.hpp"
#include "jobs/job_records.hpp"

namespace orvanta {

class DownloadManager;
class SettingsStore;

// The folder a collection's files go into: its title made a file name ("合集 12345" without one).
std::string collection_folder_name(const Collection& collection);

// The index as file names lead with it: zero-padded to the width of the largest index, at least
// three digits ("007").
std::string entry_number(std::int64_t index, std::size_t entries);

// What choosing gave.
struct CollectionPick {
    std::vector<ListedDownload> downloads;
    std::size_t unavailable = 0;  // chosen entries that are deleted or private
};

// The downloads of the chosen entries (`indices` count from 1 over the entries) into
// `platform_folder`/<collection folder>; unavailable entries are left out and counted. (The job
// table leaves out the entries that already have a job.)
CollectionPick pick_collection_entries(const Collection& collection, const std::vector<std::int64_t>& indices,
                                       QualityRule quality, std::string_view container,
                                       const std::filesystem::path& platform_folder);

}  // namespace orvanta
