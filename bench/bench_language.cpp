// Text lookups and language switches against the delivered language files. Every window opening
// and every status note looks texts up; the figure to watch is a lookup against the baseline of a
// plain hash-map find, which it should stay within a small factor of.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <unordered_map>

#include "language/language.h"

namespace {

// The keys a window opening looks up, in a mix of found and missing ones.
constexpr const char* kKeys[] = {"IDD102_117",  "IDD102_Title", "IDS_MENU_HELP", "IDD141_1121",
                                 "IDD178_1148", "IDD102_1087",  "no such key"};

void BM_BaselineMapFind(benchmark::State& state) {
    std::unordered_map<std::string, std::string> map;
    for (const char* key : kKeys)
        map.emplace(key, "text");
    size_t i = 0;
    for (auto _ : state) {
        std::string key = kKeys[i++ % std::size(kKeys)];
        benchmark::DoNotOptimize(map.find(key));
    }
}
BENCHMARK(BM_BaselineMapFind);

void BM_GetLanguageText(benchmark::State& state) {
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(quorvan::GetLanguageText(kKeys[i++ % std::size(kKeys)]));
    }
}
BENCHMARK(BM_GetLanguageText);

// A switch reads every file of the folder for its display name and parses the chosen one.
void BM_LanguageSwitch(benchmark::State& state) {
    size_t i = 0;
    for (auto _ : state)
        quorvan::AppLanguage().LoadLanguage(i++ % 2 == 0 ? "中 文" : "English");
}
BENCHMARK(BM_LanguageSwitch)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    char folder[] = "/tmp/quorvan-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    quorvan::AppLanguage().Start(std::string(folder) + "/quorvan");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
