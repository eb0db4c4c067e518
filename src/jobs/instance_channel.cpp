#include "jobs/instance_channel.hpp"

#include <algorithm>
#include <chrono>
#include <optional>

#include "config/app_log.hpp"
#include "config/paths.hpp"
#include "util/files.hpp"
#include "util/sha256.hpp"
#include "util/text.hpp"
#include "util/token.hpp"
#include "util/translate.hpp"

namespace orvanta {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Before a caller has proven that it knows the key it gets a short time and a few bytes: a greeting
// is about two hundred bytes and comes at once. Whoever dawdles or floods is dropped.
constexpr std::size_t MAX_GREETING = 4096;
constexpr auto GREETING_TIME = 2s;
// A request of a proven caller is one line of JSON: a link and a few choices.
constexpr std::size_t MAX_REQUEST = 1024 * 1024;
// The window's answers are only bounded to keep a broken peer from taking all memory: a list of 500
// jobs with long errors is a few MiB.
constexpr std::size_t MAX_ANSWER = 64 * 1024 * 1024;
// How long a session may stay silent before the window drops it (a follower asks ten times a second).
constexpr auto SESSION_SILENCE = 10min;
// How long a caller waits for an answer: a start parses the link first.
constexpr auto CALL_TIMEOUT = 5min;
// How long a caller waits for the greeting's answer, and keeps trying while the window turns it away
// because all its sessions are taken (an idle one is dropped after GREETING_TIME).
constexpr auto GREETING_WAIT = 5s;
constexpr auto GREETING_PATIENCE = 6s;
// The two proofs differ, so that neither side's proof can be replayed as the other's.
constexpr std::string_view CALLER_PROOF = "caller ";
constexpr std::string_view WINDOW_PROOF = "window ";

// Reads up to the next line break, waiting until `deadline` at most (a timeout throws AppError);
// nullopt when the peer closed first or the line grew beyond `limit`.
std::optional<std::string> next_line(net::TcpConnection& connection, std::string& received, std::size_t limit,
                                     Clock::time_point deadline) {
    std::size_t searched = 0;
    for (;;) {
        const std::size_t end = received.find('\n', searched);
        if (end != std::string::npos) {
            std::string line = received.substr(0, end);
            received.erase(0, end + 1);
            return line;
        }
        searched = received.size();
        if (received.size() > limit) return std::nullopt;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        connection.set_timeout(left > 0ms ? left : 1ms);
        char buffer[16384];
        const std::size_t got =
            connection.receive(buffer, std::min(sizeof buffer, limit + 1 - received.size()));
        if (got == 0) return std::nullopt;
        received.append(buffer, got);
    }
}

// Compares in time independent of where the texts differ.
bool same_key(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

std::string proof(std::string_view side, const std::string& key, const std::string& nonce) {
    return hmac_sha256_hex(key, std::string(side) + nonce);
}

Json failure(const std::exception& error) {
    Json answer = Json::object();
    answer["ok"] = false;
    answer["kind"] = error_kind(error);
    answer["message"] = error.what();
    return answer;
}

}  // namespace

fs::path instance_file() {
    return paths().data_root / "instance.json";
}

fs::path instance_socket_file() {
    return paths().data_root / "instance.sock";
}

void withdraw_instance_endpoint() {
    std::error_code ignored;
    fs::remove(instance_file(), ignored);
#ifndef _WIN32
    fs::remove(instance_socket_file(), ignored);
#endif
}

std::unique_ptr<platform::InstanceLock> take_jobs_lock(const fs::path& lock_file) {
    auto lock = platform::InstanceLock::try_acquire(lock_file);
    if (lock) withdraw_instance_endpoint();
    return lock;
}

WindowNotResponding::WindowNotResponding()
    : AppError(text::translate("Jobs", "窗口没有响应。请稍后再试，或关闭窗口后再运行这个命令。")) {}

InstanceServer::InstanceServer(Handlers handlers)
    : _handlers(std::move(handlers)), _key(new_token()), _listener(instance_socket_file()) {
    Json endpoint = Json::object();
    endpoint["address"] = _listener.address();
    endpoint["key"] = _key;
    files::write_atomic(instance_file(), json::dump_line(endpoint) + "\n", true);
    _accepting = std::thread([this] { _accept_loop(); });
}

InstanceServer::~InstanceServer() {
    _stopping = true;
    if (_accepting.joinable()) _accepting.join();
    {
        // Sessions notice the stop within a quarter of a second.
        std::unique_lock<std::mutex> guard(_sessions_lock);
        _sessions_done.wait(guard, [this] { return _sessions == 0; });
    }
    // Only our own file: a later holder may have written its own meanwhile.
    const std::optional<std::string> stored = files::read(instance_file());
    const std::optional<Json> endpoint = stored ? json::parse(*stored) : std::nullopt;
    if (endpoint && json::text_of(*endpoint, "key") == _key) {
        std::error_code ignored;
        fs::remove(instance_file(), ignored);
    }
}

void InstanceServer::_accept_loop() {
    while (!_stopping) {
        try {
            net::TcpConnection connection = _listener.accept(250ms, CALL_TIMEOUT);
            if (!connection.is_open()) continue;
            {
                std::lock_guard<std::mutex> guard(_sessions_lock);
                // Full: this one is closed at once (as it goes out of scope).
                if (_sessions >= MAX_SESSIONS) continue;
                ++_sessions;
            }
            try {
                // Detached: a session counts itself out as it ends, so that finished ones leave
                // nothing behind however many come and go.
                std::thread([this, c = std::move(connection)]() mutable {
                    _session(std::move(c));
                    _session_ended();
                }).detach();
            } catch (...) {
                _session_ended();
                throw;
            }
        } catch (const std::exception& error) {
            // No thread could start (the system is out of them): the caller is closed; a pause keeps
            // this loop from spinning until the system recovers.
            append_app_log("instance channel: " + std::string(error.what()));
            std::this_thread::sleep_for(100ms);
        }
    }
}

void InstanceServer::_session_ended() {
    // Notified under the lock: the destructor cannot go on (and free the lock) before this returns.
    std::lock_guard<std::mutex> guard(_sessions_lock);
    --_sessions;
    _sessions_done.notify_all();
}

void InstanceServer::_session(net::TcpConnection connection) {
    std::string received;
    // The greeting: a caller that does not prove it knows the key, in time and in a few bytes, gets
    // nothing, not even an error.
    try {
        const std::optional<std::string> line =
            next_line(connection, received, MAX_GREETING, Clock::now() + GREETING_TIME);
        const std::optional<Json> greeting = line ? json::parse(*line) : std::nullopt;
        if (!greeting || !greeting->is_object() || json::text_of(*greeting, "call") != "hello") return;
        const std::string nonce = json::text_of(*greeting, "nonce");
        if (nonce.size() < 16 || nonce.size() > 128 ||
            !same_key(json::text_of(*greeting, "proof"), proof(CALLER_PROOF, _key, nonce)))
            return;
        Json answer = Json::object({{"ok", true}});
        answer["result"] = Json::object({{"proof", proof(WINDOW_PROOF, _key, nonce)}});
        connection.set_timeout(CALL_TIMEOUT);
        connection.send_all(json::dump_line(answer) + "\n");
    } catch (const std::exception&) {
        return;  // silent, too slow or gone: nothing worth a log line
    }
    auto silent_since = Clock::now();
    try {
        while (!_stopping) {
            if (!connection.readable(250ms)) {
                if (Clock::now() - silent_since > SESSION_SILENCE) return;
                continue;
            }
            const std::optional<std::string> line =
                next_line(connection, received, MAX_REQUEST, Clock::now() + CALL_TIMEOUT);
            if (!line) return;
            const std::optional<Json> request = json::parse(*line);
            if (!request || !request->is_object()) return;
            connection.set_timeout(CALL_TIMEOUT);
            connection.send_all(json::dump_line(_answer(*request)) + "\n");
            silent_since = Clock::now();
        }
    } catch (const std::exception& error) {
        append_app_log("instance channel: " + std::string(error.what()));
    }
}

Json InstanceServer::_answer(const Json& request) {
    try {
        const std::string call = json::text_of(request, "call");
        Json result;
        if (call == "hello") {
            // Answered once at the start; again it says nothing new.
        } else if (call == "raise") {
            if (_handlers.raise) _handlers.raise();
        } else if (call == "open") {
            if (_handlers.open) _handlers.open(json::text_of(request, "link"));
        } else if (!_handlers.jobs) {
            throw AppError(text::translate("Jobs", "窗口不接受下载任务。"));
        } else if (call == "start") {
            result = _handlers.jobs->start(choice_from_json(json::object_or_empty(request, "choice")));
        } else if (call == "list") {
            result = _handlers.jobs->list(json::text_of(request, "platform"));
        } else if (call == "job") {
            result = _handlers.jobs->job(json::text_of(request, "id"));
        } else if (call == "control") {
            result = _handlers.jobs->control(json::text_of(request, "action"), json::text_of(request, "id"));
        } else if (call == "enqueue") {
            std::vector<ListedDownload> entries;
            for (const Json& entry : json::array_or_empty(request, "entries"))
                entries.push_back(from_json<ListedDownload>(entry));
            result = _handlers.jobs->enqueue(entries);
        } else {
            throw AppError(text::translate("Jobs", "未知的请求。"));
        }
        Json answer = Json::object();
        answer["ok"] = true;
        answer["result"] = std::move(result);
        return answer;
    } catch (const std::exception& error) {
        return failure(error);
    }
}

std::unique_ptr<RemoteJobs> RemoteJobs::connect() {
    const std::optional<std::string> stored = files::read(instance_file());
    const std::optional<Json> endpoint = stored ? json::parse(*stored) : std::nullopt;
    if (!endpoint || !endpoint->is_object()) return nullptr;
    const std::string address = json::text_of(*endpoint, "address");
    const std::string key = json::text_of(*endpoint, "key");
    if (address.empty() || key.empty()) return nullptr;
    const auto until = Clock::now() + GREETING_PATIENCE;
    for (;;) {
        net::TcpConnection connection;
        try {
            connection = net::connect_local(address, 2s);
        } catch (const std::exception&) {
            return nullptr;  // nothing listens there: the file of a window that is gone
        }
        auto remote = std::unique_ptr<RemoteJobs>(new RemoteJobs(std::move(connection), key));
        switch (remote->_greet()) {
            case Greeting::Proven:
                return remote;
            case Greeting::Unproven:
                throw WindowNotResponding();
            case Greeting::Closed:
                // Turned away while the window's sessions are all taken: one frees up soon.
                if (Clock::now() >= until) throw WindowNotResponding();
                std::this_thread::sleep_for(100ms);
        }
    }
}

RemoteJobs::Greeting RemoteJobs::_greet() {
    const std::string nonce = new_token();
    Json hello =
        Json::object({{"call", "hello"}, {"nonce", nonce}, {"proof", proof(CALLER_PROOF, _key, nonce)}});
    std::optional<Json> answer;
    const auto deadline = Clock::now() + GREETING_WAIT;
    try {
        _connection.set_timeout(GREETING_WAIT);
        _connection.send_all(json::dump_line(hello) + "\n");
        const std::optional<std::string> line = next_line(_connection, _received, MAX_GREETING, deadline);
        if (!line) return Greeting::Closed;
        answer = json::parse(*line);
    } catch (const std::exception&) {
        // Reset by a window that turned us away, or silent until the time ran out.
        return Clock::now() < deadline ? Greeting::Closed : Greeting::Unproven;
    }
    const Json result =
        answer && answer->is_object() ? json::object_or_empty(*answer, "result") : Json::object();
    return same_key(json::text_of(result, "proof"), proof(WINDOW_PROOF, _key, nonce)) ? Greeting::Proven
                                                                                      : Greeting::Unproven;
}

JobsHolder reach_jobs_holder(const fs::path& lock_file, std::chrono::milliseconds patience) {
    const auto until = Clock::now() + patience;
    JobsHolder holder;
    for (;;) {
        if ((holder.lock = take_jobs_lock(lock_file))) return holder;
        try {
            if ((holder.window = RemoteJobs::connect())) return holder;
        } catch (const WindowNotResponding&) {
            if (Clock::now() >= until) throw;
        }
        if (Clock::now() >= until) return holder;
        std::this_thread::sleep_for(100ms);
    }
}

Json RemoteJobs::_call(Json request) {
    std::optional<Json> answer;
    try {
        _connection.set_timeout(CALL_TIMEOUT);
        _connection.send_all(json::dump_line(request) + "\n");
        const std::optional<std::string> line =
            next_line(_connection, _received, MAX_ANSWER, Clock::now() + CALL_TIMEOUT);
        if (line) answer = json::parse(*line);
    } catch (const std::exception&) {
        throw WindowNotResponding();
    }
    if (!answer || !answer->is_object()) throw WindowNotResponding();
    if (json::get(*answer, "ok") && (*answer)["ok"] == true)
        return json::get(*answer, "result") ? (*answer)["result"] : Json();
    const std::string kind = json::text_of(*answer, "kind");
    const std::string message = json::text_of(*answer, "message");
    if (kind == "ChoiceError") throw ChoiceError(message);
    if (kind == "InputError") throw InputError(message);
    throw AppError(message);
}

Json RemoteJobs::start(const DownloadChoice& choice) {
    Json request = Json::object({{"call", "start"}});
    request["choice"] = choice_to_json(choice);
    return _call(std::move(request));
}

Json RemoteJobs::list(const std::string& platform) {
    return _call(Json::object({{"call", "list"}, {"platform", platform}}));
}

Json RemoteJobs::job(const std::string& id) {
    return _call(Json::object({{"call", "job"}, {"id", id}}));
}

Json RemoteJobs::control(const std::string& action, const std::string& id) {
    return _call(Json::object({{"call", "control"}, {"action", action}, {"id", id}}));
}

Json RemoteJobs::enqueue(const std::vector<ListedDownload>& entries) {
    constexpr std::size_t PER_REQUEST = 500;
    Json jobs = Json::array();
    std::int64_t already_listed = 0;
    for (std::size_t from = 0; from < entries.size(); from += PER_REQUEST) {
        Json request = Json::object({{"call", "enqueue"}, {"entries", Json::array()}});
        for (std::size_t i = from; i < entries.size() && i < from + PER_REQUEST; ++i)
            request["entries"].push_back(to_json(entries[i]));
        const Json part = _call(std::move(request));
        for (const Json& job : json::array_or_empty(part, "jobs")) jobs.push_back(job);
        already_listed += json::as_integer(json::get(part, "alreadyListed"));
    }
    Json reply = jobs_reply({});
    reply["jobs"] = std::move(jobs);
    reply["alreadyListed"] = already_listed;
    return reply;
}

void RemoteJobs::raise() {
    _call(Json::object({{"call", "raise"}}));
}

void RemoteJobs::open(const std::string& link) {
    _call(Json::object({{"call", "open"}, {"link", link}}));
}

}  // namespace orvanta
