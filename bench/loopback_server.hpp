// A plain-HTTP server on 127.0.0.1 that answers one path with a file of any size whose bytes are made
// while they are sent, so that serving gigabytes costs no more memory than one pattern block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace orvanta::bench {

class GeneratedFileServer {
  public:
    // Serves GET `path` with `size` bytes (200, Content-Length, application/octet-stream).
    GeneratedFileServer(std::string path, std::uint64_t size);
    ~GeneratedFileServer();
    GeneratedFileServer(const GeneratedFileServer&) = delete;
    GeneratedFileServer& operator=(const GeneratedFileServer&) = delete;

    // "http://127.0.0.1:{port}{path}"
    std::string url() const;

  private:
    std::string path_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace orvanta::bench
