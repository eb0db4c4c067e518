// Runs every file of the given folders (or the given files) through a fuzz target once, without
// libFuzzer: the committed corpus of each target is replayed by CTest in every build, so that a fault
// once found stays fixed. Exits 1 on the first input whose run throws; a crash ends the process anyway.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const fs::path given(argv[i]);
        if (!fs::is_directory(given)) {
            inputs.push_back(given);
            continue;
        }
        for (const auto& entry : fs::directory_iterator(given))
            if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        std::fprintf(stderr, "fuzz replay: no inputs given\n");
        return 2;
    }
    for (const fs::path& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "fuzz replay: cannot read %s\n", input.string().c_str());
            return 1;
        }
        // Named first: a crash or a hang leaves the culprit as the last line.
        std::fprintf(stderr, "%s\n", input.string().c_str());
        try {
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        } catch (const std::exception& error) {
            std::fprintf(stderr, "fuzz replay: %s: uncaught %s\n", input.string().c_str(), error.what());
            return 1;
        }
    }
    std::printf("fuzz replay: %zu inputs\n", inputs.size());
    return 0;
}
