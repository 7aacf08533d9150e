// Runs a fuzz target without the fuzzing engine, in a build whose compiler has none: every seed of the
// corpus folders given, then mutations of the seeds drawn from a fixed seed, so that each run tries the
// same inputs and a failure is found again by running the program again. It prints the inputs run and
// their rate as libFuzzer's final stats do, and ends with the target's first crash or sanitizer report.
// A target may keep state from one input to the next: the input that was running when the process ended is
// left in "replay-crash" in the working folder (or the file -crash= names), and given alone (a file in
// place of a folder, with -mutations=0) it runs in a fresh process, so a fault that needs no earlier input
// shows again by itself.
//
//   fuzz_reply_replay [-mutations=N] [-seed=S] [-crash=FILE] FOLDER|FILE...
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// A target's own mutation, when it has one: given as often as the byte edits below.
extern "C" [[gnu::weak]] size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                                        unsigned int seed);

namespace {

using Input = std::vector<uint8_t>;

// Where the input that runs is kept, and that input.
std::string g_crashFile = "replay-crash";
const Input* g_running = nullptr;

// Each input is written before it runs, so that whatever ends the process leaves it behind: a sanitizer's
// report (GCC's undefined-behaviour runtime is a library of its own, which calls no death callback set
// through the address sanitizer's), a crash, a kill at a time-out. A run that ends normally removes it.
void RunInput(const Input& input) {
    if (std::FILE* file = std::fopen(g_crashFile.c_str(), "wb")) {
        if (!input.empty()) (void)std::fwrite(input.data(), 1, input.size(), file);
        std::fclose(file);
    }
    g_running = &input;
    (void)LLVMFuzzerTestOneInput(input.data(), input.size());
    g_running = nullptr;
}

// Called by the sanitizers' runtime as the process dies of a report; only plain calls that allocate
// nothing.
void SayWhereTheInputIs() {
    if (g_running)
        std::fprintf(stderr, "replay: the input running was written to %s (%zu bytes)\n", g_crashFile.c_str(),
                     g_running->size());
}

std::vector<Input> ReadSeeds(const std::vector<std::filesystem::path>& folders) {
    std::vector<std::filesystem::path> files;
    for (const auto& folder : folders) {
        std::error_code error;
        if (std::filesystem::is_regular_file(folder, error)) {
            files.push_back(folder);
            continue;
        }
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (entry.is_regular_file()) files.push_back(entry.path());
        if (error)
            std::fprintf(stderr, "replay: cannot read %s: %s\n", folder.c_str(), error.message().c_str());
    }
    std::sort(files.begin(), files.end());  // the same order on every file system
    std::vector<Input> seeds;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return seeds;
}

// A few of the edits a fuzzer makes: bytes changed, put in or taken out, the input cut short, a run of
// digits made huge (counts and sizes are read from digits), a piece of another seed spliced in.
Input Mutate(const Input& seed, const std::vector<Input>& seeds, std::mt19937_64& random) {
    Input input = seed;
    if (LLVMFuzzerCustomMutator && random() % 2 == 0) {
        input.resize(2 * seed.size() + 65536);
        input.resize(LLVMFuzzerCustomMutator(input.data(), seed.size(), input.size(),
                                             static_cast<unsigned int>(random())));
        return input;
    }
    auto below = [&](size_t bound) { return bound ? static_cast<size_t>(random() % bound) : 0; };
    const int edits = 1 + static_cast<int>(below(4));
    for (int edit = 0; edit < edits; ++edit) {
        switch (below(6)) {
            case 0:
                if (!input.empty()) input[below(input.size())] ^= static_cast<uint8_t>(1u << below(8));
                break;
            case 1:
                input.insert(input.begin() + static_cast<std::ptrdiff_t>(below(input.size() + 1)),
                             static_cast<uint8_t>(random()));
                break;
            case 2:
                if (!input.empty()) {
                    const size_t at = below(input.size());
                    input.erase(input.begin() + static_cast<std::ptrdiff_t>(at),
                                input.begin() + static_cast<std::ptrdiff_t>(
                                                    at + 1 + below(std::min<size_t>(16, input.size() - at))));
                }
                break;
            case 3:
                input.resize(below(input.size() + 1));
                break;
            case 4: {
                // The first digit at or after a random place becomes the start of a huge number.
                size_t at = below(input.size());
                while (at < input.size() && (input[at] < '0' || input[at] > '9'))
                    ++at;
                static constexpr std::string_view kHuge[] = {"4294967296", "2147483648",
                                                             "99999999999999999999", "-1", "65536"};
                const std::string_view huge = kHuge[below(std::size(kHuge))];
                if (at < input.size()) {
                    input.erase(input.begin() + static_cast<std::ptrdiff_t>(at));
                    input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), huge.begin(), huge.end());
                }
                break;
            }
            default: {
                const Input& other = seeds[below(seeds.size())];
                if (other.empty()) break;
                const size_t from = below(other.size());
                const size_t length = 1 + below(std::min<size_t>(256, other.size() - from));
                input.insert(input.begin() + static_cast<std::ptrdiff_t>(below(input.size() + 1)),
                             other.begin() + static_cast<std::ptrdiff_t>(from),
                             other.begin() + static_cast<std::ptrdiff_t>(from + length));
                break;
            }
        }
    }
    return input;
}

}  // namespace

// Present when a sanitizer's runtime is linked in.
extern "C" [[gnu::weak]] void __sanitizer_set_death_callback(void (*callback)());

int main(int argc, char** argv) {
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(&SayWhereTheInputIs);
    (void)LLVMFuzzerInitialize(&argc, &argv);
    long mutations = 200;
    uint64_t seed = 1;
    std::vector<std::filesystem::path> folders;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with("-mutations=")) {
            mutations = std::strtol(argv[i] + 11, nullptr, 10);
        } else if (argument.starts_with("-seed=")) {
            seed = std::strtoull(argv[i] + 6, nullptr, 10);
        } else if (argument.starts_with("-crash=")) {
            g_crashFile = argv[i] + 7;
        } else if (!argument.starts_with("-")) {
            folders.emplace_back(argument);
        }
    }
    const std::vector<Input> seeds = ReadSeeds(folders);
    // An input given as the crash file stays, whether it fails again or not.
    const bool crashFileGiven = std::any_of(folders.begin(), folders.end(), [](const auto& folder) {
        std::error_code error;
        return std::filesystem::equivalent(folder, g_crashFile, error);
    });
    if (seeds.empty()) {
        std::fprintf(stderr, "replay: no seeds in the folders given\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    for (const Input& input : seeds)
        RunInput(input);
    std::mt19937_64 random(seed);
    for (long i = 0; i < mutations; ++i) {
        const Input input = Mutate(seeds[static_cast<size_t>(random() % seeds.size())], seeds, random);
        RunInput(input);
    }
    if (!crashFileGiven) std::remove(g_crashFile.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long runs = static_cast<long>(seeds.size()) + mutations;
    std::printf("replay: %ld seeds and %ld mutations (seed %llu)\n", static_cast<long>(seeds.size()),
                mutations, static_cast<unsigned long long>(seed));
    std::printf("stat::number_of_executed_units: %ld\n", runs);
    std::printf("stat::average_exec_per_sec:     %.0f\n", seconds > 0 ? runs / seconds : 0.0);
    return 0;
}
