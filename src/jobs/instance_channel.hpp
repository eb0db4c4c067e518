// Other processes of the same user reach the window that holds the jobs of the data folder: a
// second start brings the window to the front or hands it a link, and a command-line download hands
// its job over and follows it from there. The window listens on a loopback port and writes that port
// with a random key into "instance.json" in the data folder, readable by the user alone; a request
// without the key is dropped unanswered.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "jobs/job_access.hpp"
#include "net/tcp.hpp"
#include "platform/instance_lock.hpp"

namespace orvanta {

std::filesystem::path instance_file();

class InstanceServer {
  public:
    struct Handlers {
        std::function<void()> raise;                   // bring the window to the front
        std::function<void(const std::string&)> open;  // show and parse this link
        JobAccess* jobs = nullptr;                     // the command line's job calls
    };
    // Listens and writes the instance file. Throws AppError when neither can be done. The handlers
    // are called on the server's own threads.
    explicit InstanceServer(Handlers handlers);
    // Stops listening, waits for the open requests and removes the instance file.
    ~InstanceServer();
    InstanceServer(const InstanceServer&) = delete;
    InstanceServer& operator=(const InstanceServer&) = delete;

  private:
    void _accept_loop();
    void _session(net::TcpConnection connection);
    Json _answer(const Json& request);

    Handlers _handlers;
    std::string _key;
    net::TcpListener _listener;
    std::atomic<bool> _stopping{false};
    std::mutex _sessions_lock;
    std::vector<std::thread> _sessions;
    std::thread _accepting;
};

// The window that holds the jobs, reached through the instance file.
class RemoteJobs : public JobAccess {
  public:
    // Null when no window answers (none runs, or the holder is a command-line download).
    static std::unique_ptr<RemoteJobs> connect();
    Json start(const DownloadChoice& choice) override;
    Json list(const std::string& platform) override;
    Json control(const std::string& action, const std::string& id) override;
    void raise();
    void open(const std::string& link);

  private:
    RemoteJobs(net::TcpConnection connection, std::string key)
        : _connection(std::move(connection)), _key(std::move(key)) {}
    // One request, one answer; a failure answered by the window is thrown as the same kind.
    Json _call(Json request);

    net::TcpConnection _connection;
    std::string _key;
    std::string _received;
};

// What a start finds when the jobs' lock is held: the lock itself when its holder ended meanwhile, the
// window when the holder is one and answers, neither when the holder is no window (a command-line
// download). A window opens its channel a moment after it takes the lock (it builds itself first), so
// a start racing a starting window keeps asking for `patience` before it concludes the latter.
struct JobsHolder {
    std::unique_ptr<platform::InstanceLock> lock;
    std::unique_ptr<RemoteJobs> window;
};
JobsHolder reach_jobs_holder(const std::filesystem::path& lock_file, std::chrono::milliseconds patience);

}  // namespace orvanta
