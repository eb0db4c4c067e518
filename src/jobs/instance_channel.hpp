// Other processes of the same user reach the window that holds the jobs of the data folder: a
// second start brings the window to the front or hands it a link, and a command-line download hands
// its job over and follows it from there. The window listens on a local socket (net/local_socket.hpp:
// on POSIX a socket file other users cannot open) and writes its address with a random key into
// "instance.json" in the data folder, readable by the user alone. Each side proves that it knows the
// key before the other trusts it: a caller without it is dropped unanswered, and a listener without
// it (someone at the address of a window long gone) is never handed a request.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "jobs/job_access.hpp"
#include "net/local_socket.hpp"
#include "platform/instance_lock.hpp"
#include "util/errors.hpp"

namespace orvanta {

std::filesystem::path instance_file();
// Where the window's socket lives on POSIX (beside the instance file).
std::filesystem::path instance_socket_file();

// Removes what a window leaves for other processes to find it (the instance file and its socket):
// called by the holder of the jobs' lock as it ends, and by every process that takes the lock, so
// that a file of a window that ended without it is never trusted.
void withdraw_instance_endpoint();

// Takes the jobs' lock (platform::InstanceLock::try_acquire) and, when it got it, withdraws what a
// former holder left behind before anything else happens.
std::unique_ptr<platform::InstanceLock> take_jobs_lock(const std::filesystem::path& lock_file);

// A window is announced in the instance file but does not answer (or cannot prove it is the window
// that wrote the file).
class WindowNotResponding : public AppError {
  public:
    WindowNotResponding();
};

class InstanceServer {
  public:
    struct Handlers {
        std::function<void()> raise;                   // bring the window to the front
        std::function<void(const std::string&)> open;  // show and parse this link
        JobAccess* jobs = nullptr;                     // the command line's job calls
    };
    // At most this many callers are served at once; one more is closed at once.
    static constexpr int MAX_SESSIONS = 8;

    // Listens and writes the instance file. Throws AppError when neither can be done. The handlers
    // are called on the server's own threads.
    explicit InstanceServer(Handlers handlers);
    // Stops listening, waits for the sessions and removes the instance file.
    ~InstanceServer();
    InstanceServer(const InstanceServer&) = delete;
    InstanceServer& operator=(const InstanceServer&) = delete;

  private:
    void _accept_loop();
    void _session(net::TcpConnection connection);
    void _session_ended();
    Json _answer(const Json& request);

    Handlers _handlers;
    std::string _key;
    net::LocalListener _listener;
    std::atomic<bool> _stopping{false};
    std::mutex _sessions_lock;
    std::condition_variable _sessions_done;
    int _sessions = 0;  // running session threads (detached; each counts itself out as it ends)
    std::thread _accepting;
};

// The window that holds the jobs, reached through the instance file.
class RemoteJobs : public JobAccess {
  public:
    // Null when no window is there to answer (none runs, or the holder is a command-line download).
    // Throws WindowNotResponding when the instance file names a listener that does not answer the
    // greeting in time or answers it without the key.
    static std::unique_ptr<RemoteJobs> connect();
    Json start(const DownloadChoice& choice) override;
    Json list(const std::string& platform) override;
    Json job(const std::string& id) override;
    Json control(const std::string& action, const std::string& id) override;
    // In parts, each well below the largest request the window reads.
    Json enqueue(const std::vector<ListedDownload>& entries) override;
    void raise();
    void open(const std::string& link);

  private:
    RemoteJobs(net::TcpConnection connection, std::string key)
        : _connection(std::move(connection)), _key(std::move(key)) {}
    enum class Greeting { Proven, Closed, Unproven };
    // Sends a fresh nonce with our proof and checks the window's proof for it.
    Greeting _greet();
    // One request, one answer; a failure answered by the window is thrown as the same kind.
    Json _call(Json request);

    net::TcpConnection _connection;
    std::string _key;
    std::string _received;
};

// What a start finds when the jobs' lock is held: the lock itself when its holder ended meanwhile, the
// window when the holder is one and answers, neither when the holder is no window (a command-line
// download). A window opens its channel a moment after it takes the lock (it builds itself first), so
// a start racing a starting window keeps asking for `patience` before it concludes the latter. A
// window that is there but never answers within `patience` ends in WindowNotResponding.
struct JobsHolder {
    std::unique_ptr<platform::InstanceLock> lock;
    std::unique_ptr<RemoteJobs> window;
};
JobsHolder reach_jobs_holder(const std::filesystem::path& lock_file, std::chrono::milliseconds patience);

}  // namespace orvanta
