// Whole-process start-up: `ostrevo --token` (reads the settings, prints the phone token, exits)
// against `curl --version`, a small program linking a similar set of libraries, on the same
// machine. Each iteration is one process from spawn to exit, its output thrown away.
//
//   bench/bench_baslangic --benchmark_min_time=3
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fakes/yollar.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A data folder of its own with a set key, so the run reads no user's settings and needs none.
const std::vector<std::string>& ortam() {
  static const std::vector<std::string> o = [] {
    const fs::path dizin = fs::temp_directory_path() / ("ostrevo-baslangic-" + std::to_string(::getpid()));
    fs::create_directories(dizin);
    return std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + dizin.string(), "OSTREVO_VERI_DIZIN=" + dizin.string(),
                                    "ZEVRIN_GEMINI_API_KEY=k"};
  }();
  return o;
}

void surec_calistir(benchmark::State& st, std::vector<std::string> argumanlar) {
  std::vector<char*> argv, envp;
  for (auto& a : argumanlar) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> o = ortam();
  for (auto& e : o) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t eylemler;
  posix_spawn_file_actions_init(&eylemler);
  posix_spawn_file_actions_addopen(&eylemler, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&eylemler, 2, "/dev/null", O_WRONLY, 0);
  for (auto _ : st) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &eylemler, nullptr, argv.data(), envp.data()) != 0) {
      st.SkipWithError("başlatılamadı");
      break;
    }
    int durum = 0;
    ::waitpid(pid, &durum, 0);
    if (!WIFEXITED(durum) || WEXITSTATUS(durum) != 0) {
      st.SkipWithError("sıfırdan farklı çıkış");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&eylemler);
}

void ostrevo_token(benchmark::State& st) { surec_calistir(st, {ostrevo::test::ostrevo_ikilisi(), "--token"}); }
void curl_surumu(benchmark::State& st) { surec_calistir(st, {"curl", "--version"}); }

}  // namespace

BENCHMARK(ostrevo_token)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(curl_surumu)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
