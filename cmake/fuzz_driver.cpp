// A small stand-in for libFuzzer's driver when the compiler has no -fsanitize=fuzzer:
// feeds the target the seed files of the directories given, then random inputs and byte-level
// mutations of earlier inputs for a bounded time.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

// Calls the target in this same process, first on the files read from the command-line directories
// and then on generated inputs until the time is up. The pool is the state that links the rounds:
// generated inputs go back into it, so edits pile up over many rounds. A fault ends the process,
// so the closing message is reached only without one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Being weak, the symbol has a null address when the target doesn't define it, hence the test
// before the call.
extern "C" int LLVMFuzzerInitialize(int*, char***) __attribute__((weak));

int main(int argc, char** argv) {
    double seconds = 10;
    std::vector<std::vector<uint8_t>> pool;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0) {
            seconds = std::atof(argv[i] + 10);
            continue;
        }
        std::error_code ec;
        // With the error code, a directory that can't be opened gives an empty range and no
        // exception.
        for (const auto& e : std::filesystem::directory_iterator(argv[i], ec)) {
            std::ifstream in(e.path(), std::ios::binary);
            pool.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    for (const auto& seed : pool)
        LLVMFuzzerTestOneInput(seed.data(), seed.size());

    std::mt19937_64 rng(12345);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    unsigned long runs = 0;
    while (std::chrono::steady_clock::now() < end) {
        std::vector<uint8_t> input;
        // Three rounds in four edit a pool entry; the others, or an empty pool, give 0 to 4095
        // random bytes.
        if (!pool.empty() && rng() % 4 != 0) {
            input = pool[rng() % pool.size()];
            const int edits = 1 + rng() % 8;
            for (int e = 0; e < edits; ++e) {
                // The checks for empty input prevent a modulo by zero.
                switch (rng() % 4) {
                case 0: if (!input.empty()) input[rng() % input.size()] = uint8_t(rng()); break;
                case 1: input.insert(input.begin() + (input.empty() ? 0 : rng() % input.size()), uint8_t(rng())); break;
                case 2: if (!input.empty()) input.erase(input.begin() + rng() % input.size()); break;
                case 3: if (!input.empty()) input[rng() % input.size()] ^= uint8_t(1u << (rng() % 8)); break;
                }
            }
        } else {
            input.resize(rng() % 4096);
            for (auto& b : input) b = uint8_t(rng());
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
        // From 256 entries on, a new input replaces a random one, seeds included.
        if (pool.size() < 256) pool.push_back(std::move(input));
        else pool[rng() % pool.size()] = std::move(input);
        ++runs;
    }
    std::printf("fuzz: %lu runs in %.0f s, no fault\n", runs, seconds);
    return 0;
}
