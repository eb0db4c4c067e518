// A plain-HTTP server on 127.0.0.1 that answers one path with a file of any size whose bytes are made
// while they are sent, so that serving gigabytes costs no more memory than one pattern block, or with
// fixed contents. It serves single byte ranges and can pace every answer, as media CDNs pace each
// connection.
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
    // Serves GET `path` with `size` bytes (200, Content-Length, application/octet-stream; "Range:
    // bytes=a-" or "bytes=a-b" gives 206 with Content-Range). `bytes_per_second` > 0 paces each
    // answer to that rate, whatever the others do.
    GeneratedFileServer(std::string path, std::uint64_t size, double bytes_per_second = 0);
    // The same for fixed contents (a real media file), served as they are.
    GeneratedFileServer(std::string path, std::shared_ptr<const std::string> contents,
                        double bytes_per_second = 0);
    ~GeneratedFileServer();
    GeneratedFileServer(const GeneratedFileServer&) = delete;
    GeneratedFileServer& operator=(const GeneratedFileServer&) = delete;

    // "http://127.0.0.1:{port}{path}"
    std::string url() const;

  private:
    // Answers GET `path_` with `size` bytes of `bytes`, repeated from the start when `size` is larger.
    void serve(std::shared_ptr<const std::string> bytes, std::uint64_t size, double bytes_per_second);

    std::string path_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace orvanta::bench
