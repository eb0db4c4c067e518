#include "jobs/instance_channel.hpp"

#include <chrono>

#include "config/app_log.hpp"
#include "config/paths.hpp"
#include "util/files.hpp"
#include "util/text.hpp"
#include "util/token.hpp"

namespace orvanta {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A request or answer is one line of JSON; nothing the channel carries comes near this.
constexpr std::size_t MAX_LINE = 1024 * 1024;
// How long a session may stay silent before the window drops it (a follower asks ten times a second).
constexpr auto SESSION_SILENCE = 10min;
// How long a caller waits for an answer: a start parses the link first.
constexpr auto CALL_TIMEOUT = 5min;

// Reads up to the next line break; nullopt when the peer closed first or the line grew too long.
std::optional<std::string> next_line(net::TcpConnection& connection, std::string& received) {
    for (;;) {
        const std::size_t end = received.find('\n');
        if (end != std::string::npos) {
            std::string line = received.substr(0, end);
            received.erase(0, end + 1);
            return line;
        }
        if (received.size() > MAX_LINE) return std::nullopt;
        char buffer[16384];
        const std::size_t got = connection.receive(buffer, sizeof buffer);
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

InstanceServer::InstanceServer(Handlers handlers) : _handlers(std::move(handlers)), _key(new_token()) {
    Json endpoint = Json::object();
    endpoint["port"] = _listener.port();
    endpoint["key"] = _key;
    files::write_atomic(instance_file(), json::dump_line(endpoint) + "\n", true);
    _accepting = std::thread([this] { _accept_loop(); });
}

InstanceServer::~InstanceServer() {
    _stopping = true;
    if (_accepting.joinable()) _accepting.join();
    std::vector<std::thread> sessions;
    {
        std::lock_guard<std::mutex> guard(_sessions_lock);
        sessions.swap(_sessions);
    }
    for (std::thread& session : sessions) session.join();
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
            std::lock_guard<std::mutex> guard(_sessions_lock);
            _sessions.emplace_back([this, c = std::move(connection)]() mutable { _session(std::move(c)); });
        } catch (const std::exception& error) {
            append_app_log("instance channel: " + std::string(error.what()));
        }
    }
}

void InstanceServer::_session(net::TcpConnection connection) {
    std::string received;
    auto silent_since = std::chrono::steady_clock::now();
    try {
        while (!_stopping) {
            if (!connection.readable(250ms)) {
                if (std::chrono::steady_clock::now() - silent_since > SESSION_SILENCE) return;
                continue;
            }
            const std::optional<std::string> line = next_line(connection, received);
            if (!line) return;
            const std::optional<Json> request = json::parse(*line);
            // Whoever does not know the key gets nothing, not even an error.
            if (!request || !request->is_object() || !same_key(json::text_of(*request, "key"), _key)) return;
            connection.send_all(json::dump_line(_answer(*request)) + "\n");
            silent_since = std::chrono::steady_clock::now();
        }
    } catch (const std::exception& error) {
        append_app_log("instance channel: " + std::string(error.what()));
    }
}

Json InstanceServer::_answer(const Json& request) {
    try {
        const std::string call = json::text_of(request, "call");
        Json result;
        if (call == "raise") {
            if (_handlers.raise) _handlers.raise();
        } else if (call == "open") {
            if (_handlers.open) _handlers.open(json::text_of(request, "link"));
        } else if (!_handlers.jobs) {
            throw AppError("窗口不接受下载任务。");
        } else if (call == "start") {
            result = _handlers.jobs->start(choice_from_json(json::object_or_empty(request, "choice")));
        } else if (call == "list") {
            result = _handlers.jobs->list(json::text_of(request, "platform"));
        } else if (call == "control") {
            result = _handlers.jobs->control(json::text_of(request, "action"), json::text_of(request, "id"));
        } else {
            throw AppError("未知的请求。");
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
    const std::int64_t port = json::as_integer(json::get(*endpoint, "port"));
    const std::string key = json::text_of(*endpoint, "key");
    if (port <= 0 || port > 65535 || key.empty()) return nullptr;
    try {
        net::TcpConnection connection = net::TcpConnection::connect("127.0.0.1", static_cast<int>(port), 2s);
        connection.set_timeout(CALL_TIMEOUT);
        auto remote = std::unique_ptr<RemoteJobs>(new RemoteJobs(std::move(connection), key));
        // A window that answers, not whatever took over a stale file's port.
        remote->list("");
        return remote;
    } catch (const std::exception&) {
        return nullptr;
    }
}

JobsHolder reach_jobs_holder(const fs::path& lock_file, std::chrono::milliseconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    JobsHolder holder;
    for (;;) {
        if ((holder.lock = platform::InstanceLock::try_acquire(lock_file))) return holder;
        if ((holder.window = RemoteJobs::connect())) return holder;
        if (std::chrono::steady_clock::now() >= until) return holder;
        std::this_thread::sleep_for(100ms);
    }
}

Json RemoteJobs::_call(Json request) {
    request["key"] = _key;
    _connection.send_all(json::dump_line(request) + "\n");
    const std::optional<std::string> line = next_line(_connection, _received);
    const std::optional<Json> answer = line ? json::parse(*line) : std::nullopt;
    if (!answer || !answer->is_object()) throw AppError("窗口没有回应。");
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

Json RemoteJobs::control(const std::string& action, const std::string& id) {
    return _call(Json::object({{"call", "control"}, {"action", action}, {"id", id}}));
}

void RemoteJobs::raise() {
    _call(Json::object({{"call", "raise"}}));
}

void RemoteJobs::open(const std::string& link) {
    _call(Json::object({{"call", "open"}, {"link", link}}));
}

}  // namespace orvanta
