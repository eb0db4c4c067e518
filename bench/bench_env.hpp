// The benchmark process's private data folders: a temporary LOCALAPPDATA and HOME made before anything
// asks for the program's paths, and a fresh scratch folder per benchmark, all removed again.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orvanta::bench {

// Creates the process's temporary folder, points LOCALAPPDATA and HOME into it, drops the proxy
// variables and uses an empty resource folder. Call first thing in main, before any paths() use.
void enter_sandbox();
// Removes the temporary folder with everything the benchmarks left in it.
void leave_sandbox();

// The process's temporary folder (valid after enter_sandbox()).
const std::filesystem::path& sandbox();

// The middle value (the mean of the two middle ones for an even count); 0 for none.
double median(std::vector<double> values);

// A new empty folder inside the sandbox, removed with everything in it when this object goes away, so
// each benchmark run starts from nothing and the next one finds no trace of it.
class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string& name);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace orvanta::bench
