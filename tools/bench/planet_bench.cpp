// Full planet model build for every factory planet, at the viewer's raster
// size and at twice it, one build per repetition. The summary line per size
// is the median over the planets of each planet's median, in process CPU time
// (what the core.wasm run under Node, ui/bench, measures too: a shared machine
// inflates wall time) and in wall time.
//
//   planet_bench [--repetitions=N] [Google Benchmark flags, e.g. --benchmark_filter=360x720]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "factory_planets.hpp"

namespace {

struct RasterSize {
  int h, w;
};

constexpr RasterSize kSizes[] = {{360, 720}, {720, 1440}};

std::string size_label(RasterSize size) { return std::to_string(size.h) + "x" + std::to_string(size.w); }

struct Timing {
  std::string planet;
  double cpu_ms, wall_ms;
};

// Shows one line per planet (its median, or its only run) and keeps the
// times by size for the summary.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  MedianReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      const bool figure = run.aggregate_name == "median" ||
                          (run.run_type == Run::RT_Iteration && run.repetitions == 1);
      if (!run.error_occurred && !figure) continue;
      shown.push_back(run);
      if (run.error_occurred) {
        ++failed_;
        continue;
      }
      // Names are "<size>/<system>/<planet>".
      const std::string& name = run.run_name.function_name;
      const std::size_t slash = name.find('/');
      by_size_[name.substr(0, slash)].push_back(
          {name.substr(slash + 1), run.GetAdjustedCPUTime(), run.GetAdjustedRealTime()});
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

  const std::map<std::string, std::vector<Timing>>& by_size() const { return by_size_; }
  int failed() const { return failed_; }

 private:
  std::map<std::string, std::vector<Timing>> by_size_;
  int failed_ = 0;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void print_summary(const std::map<std::string, std::vector<Timing>>& by_size) {
  for (RasterSize size : kSizes) {
    const auto it = by_size.find(size_label(size));
    if (it == by_size.end() || it->second.empty()) continue;
    const std::vector<Timing>& timings = it->second;
    std::vector<double> cpu, wall;
    for (const Timing& t : timings) {
      cpu.push_back(t.cpu_ms);
      wall.push_back(t.wall_ms);
    }
    const auto [fastest, slowest] = std::minmax_element(
        timings.begin(), timings.end(), [](const Timing& a, const Timing& b) { return a.cpu_ms < b.cpu_ms; });
    std::printf(
        "native median over %zu planets at %s: %.2f ms cpu, %.2f ms wall (fastest %s %.2f ms, slowest %s %.2f ms "
        "cpu)\n",
        timings.size(), it->first.c_str(), median(cpu), median(wall), fastest->planet.c_str(), fastest->cpu_ms,
        slowest->planet.c_str(), slowest->cpu_ms);
  }
}

void build_model(benchmark::State& state, const vesko::surface::PlanetInputs& in) {
  std::size_t regions = 0, sectors = 0;
  for (auto _ : state) {
    vesko::surface::PlanetModel model = vesko::surface::build_planet_model(in);
    benchmark::DoNotOptimize(model);
    benchmark::ClobberMemory();
    // A warning means the map image was not used: not the viewer's build.
    if (model.warning) {
      state.SkipWithError(model.warning->c_str());
      break;
    }
    regions = model.regions.size();
    sectors = 0;
    for (const auto& list : model.sectors) sectors += list.size();
  }
  state.counters["regions"] = static_cast<double>(regions);
  state.counters["sectors"] = static_cast<double>(sectors);
}

// Takes "--repetitions=N" out of argv; 0 when it is malformed.
int take_repetitions(int& argc, char** argv) {
  int repetitions = 5;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    constexpr std::string_view flag = "--repetitions=";
    if (arg.substr(0, flag.size()) != flag) {
      argv[kept++] = argv[i];
      continue;
    }
    const std::string_view digits = arg.substr(flag.size());
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), repetitions);
    if (ec != std::errc() || end != digits.data() + digits.size() || repetitions < 1 || repetitions > 1000)
      return 0;
  }
  argc = kept;
  return repetitions;
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = take_repetitions(argc, argv);
  if (repetitions == 0) {
    std::fprintf(stderr, "--repetitions takes a whole number from 1 to 1000\n");
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

  const vesko::tools::LoadedPlanets loaded = vesko::tools::load_planets_with_maps(VESKO_CONFIG_DIR);
  if (!loaded.error.empty() || loaded.planets.empty()) {
    std::fprintf(stderr, "factory planets: %s\n", loaded.error.empty() ? "none found" : loaded.error.c_str());
    return 1;
  }
  // One untimed build first, so the first planet does not pay for start-up.
  const RasterSize first = kSizes[0];
  benchmark::DoNotOptimize(vesko::surface::build_planet_model(loaded.planets.front().inputs(first.h, first.w)));

  for (RasterSize size : kSizes) {
    for (const vesko::tools::LoadedPlanet& planet : loaded.planets) {
      const std::string name = size_label(size) + "/" + planet.name;
      benchmark::RegisterBenchmark(name.c_str(), build_model, planet.inputs(size.h, size.w))
          ->Iterations(1)
          ->Repetitions(repetitions)
          ->ReportAggregatesOnly(true)
          ->MeasureProcessCPUTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_summary(reporter.by_size());
  benchmark::Shutdown();
  if (reporter.failed() > 0) {
    std::fprintf(stderr, "%d planet builds failed\n", reporter.failed());
    return 1;
  }
  return 0;
}
