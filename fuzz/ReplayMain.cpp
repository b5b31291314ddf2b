// Replays inputs through a fuzz target without libFuzzer: every file named on the command line,
// and every file under every folder named there, in a stable order. The sanitizer tree runs this
// over the checked-in corpora, so every input that ever found a fault is tried again on each run.

#include "FuzzSupport.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize(&argc, &argv);

    std::vector<std::filesystem::path> inputs;

    for (int i = 1; i < argc; ++i)
    {
        const std::filesystem::path path(argv[i]);

        if (std::filesystem::is_directory(path))
        {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
        }
        else if (std::filesystem::is_regular_file(path))
            inputs.push_back(path);
        else
        {
            std::fprintf(stderr, "No such input: %s\n", argv[i]);
            return 2;
        }
    }

    std::sort(inputs.begin(), inputs.end());

    for (const auto& path : inputs)
    {
        std::ifstream stream(path, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(stream)),
                                      std::istreambuf_iterator<char>());
        std::fprintf(stderr, "Replaying %s (%zu bytes)\n", path.c_str(), bytes.size());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }

    std::fprintf(stderr, "Replayed %zu inputs\n", inputs.size());
    VARO::Fuzz::shutDownProcess();
    return 0;
}
