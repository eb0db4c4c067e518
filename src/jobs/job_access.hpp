// The job operations of the command line, the same whether this process holds the jobs of the
// data folder (LocalJobs) or hands them to the window that does (jobs/instance_channel.hpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engines/media_records.hpp"
#include "jobs/job_records.hpp"
#include "util/errors.hpp"
#include "util/json.hpp"

namespace orvanta {

class SettingsStore;
class ParserService;
class DownloadManager;

// A link and the streams to download from it, as the command line names them.
struct DownloadChoice {
    std::string platform;
    std::string url;
    std::optional<std::string> video;  // a "key" of the parse result's video streams
    std::optional<std::string> audio;  // a "key" of its audio streams, or "" for none
    std::string container = "mp4";
    std::string dir;  // this job's folder instead of the platform's (complete path)
    std::optional<double> start;
    std::optional<double> end;
    DownloadExtras extras;  // what to keep besides the picture ("extras")
    std::string name_template;  // the file-name template instead of the settings' ("nameTemplate")
};

Json choice_to_json(const DownloadChoice& choice);
DownloadChoice choice_from_json(const Json& value);

// A stream key the parse result does not have: the command line reports it as a usage error.
class ChoiceError : public InputError {
  public:
    using InputError::InputError;
    const char* kind() const noexcept override { return "ChoiceError"; }
};

// The download request the window's button would send for this choice on this parse result: the
// result's defaults unless keys are given; no separate audio for a stream that carries its own, nor
// for Douyin.
DownloadRequest download_request(const ParseResult& parsed, const DownloadChoice& choice);

// An action named as the command line and the channel name it ("pause", "delete", …). An unknown
// job is reported before an unknown action, as for every action.
ControlReply control_by_name(DownloadManager& jobs, std::string_view action, std::string_view job_id);

class JobAccess {
  public:
    virtual ~JobAccess() = default;
    // Parses the link and starts the job; the job's public record.
    virtual Json start(const DownloadChoice& choice) = 0;
    virtual Json list(const std::string& platform) = 0;
    // One job's public record, or null when there is none with that id.
    virtual Json job(const std::string& id) = 0;
    virtual Json control(const std::string& action, const std::string& id) = 0;
    // Queues entries of a collection (DownloadManager::enqueue): {"ok", "jobs", "alreadyListed"}.
    virtual Json enqueue(const std::vector<ListedDownload>& entries) = 0;
};

// The jobs of this process's own manager.
class LocalJobs : public JobAccess {
  public:
    LocalJobs(ParserService& parser, DownloadManager& jobs) : _parser(parser), _jobs(jobs) {}
    Json start(const DownloadChoice& choice) override;
    Json list(const std::string& platform) override;
    Json job(const std::string& id) override;
    Json control(const std::string& action, const std::string& id) override;
    Json enqueue(const std::vector<ListedDownload>& entries) override;

  private:
    ParserService& _parser;
    DownloadManager& _jobs;
};

}  // namespace orvanta
