// The fuzzers' inputs in the normal test build: their seeds, and every input
// that ever found a fault (tests/fuzz/regressions/NAME/, kept there once the
// fault is fixed), run through the same harnesses. Under the sanitizer build
// a fault that comes back fails here, without clang or libFuzzer.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harnesses.h"
#include "seeds.h"
#include "sound/tune.h"
#include "sound/module_file.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> slurp(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

// The tunes the load and check fuzzers start from are sound and load: a
// fuzzer starting from refused files would rarely get past the check.
TEST(FuzzSeeds, TunesPassTheCheckAndLoad)
{
    const auto tunes = fuzz::seeds("load");
    ASSERT_FALSE(tunes.empty());
    for (const auto &bytes : tunes) {
        EXPECT_EQ(xmStructureProblem(bytes.data(), bytes.size()), "");
        Tune tune;
        EXPECT_TRUE(tune.openBytes("seed.xm", bytes)) << tune.error();
    }
}

TEST(FuzzCases, SeedsAndPastFindingsRunThroughTheHarnesses)
{
    for (const fuzz::Harness &h : fuzz::kHarnesses) {
        SCOPED_TRACE(h.name);
        std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs;
        int n = 0;
        for (auto &seed : fuzz::seeds(h.name))
            inputs.emplace_back("seed " + std::to_string(n++), std::move(seed));
        EXPECT_FALSE(inputs.empty()) << "no seeds";
        const fs::path findings = fs::path(KORV_SOURCE_DIR) / "tests/fuzz/regressions" / h.name;
        if (fs::is_directory(findings))
            for (const auto &e : fs::directory_iterator(findings))
                inputs.emplace_back(e.path().filename().string(), slurp(e.path()));
        for (const auto &[name, bytes] : inputs) {
            SCOPED_TRACE(name);
            h.run(bytes.data(), bytes.size());
        }
    }
}
