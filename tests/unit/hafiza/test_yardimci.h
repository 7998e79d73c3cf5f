// Shared bits of the memory tests: a temporary folder, a bounded run of an awaitable, and a log
// catcher.
#pragma once

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/ortak/gunluk.h"
#include "app/ortak/kodlama.h"

namespace ostrevo::test {

namespace fs = std::filesystem;

struct GeciciDizin {
  fs::path yol;
  GeciciDizin() {
    yol = fs::temp_directory_path() / ("ostrevo-hafiza-" + kodlama::onaltilik(kodlama::rastgele_bayt(6)));
    fs::create_directories(yol);
  }
  ~GeciciDizin() {
    std::error_code hk;
    fs::remove_all(yol, hk);
  }
};

inline std::string dosya(const fs::path& yol) {
  std::ifstream f(yol, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void yaz(const fs::path& yol, const std::string& icerik) {
  fs::create_directories(yol.parent_path());
  std::ofstream(yol, std::ios::binary) << icerik;
}

// Runs the awaitable on a fresh loop, bounded so a fault fails instead of hanging.
template <typename T>
T calistir(boost::asio::awaitable<T> is, std::chrono::seconds sinir = std::chrono::seconds(30)) {
  boost::asio::io_context ctx;
  auto sonuc = boost::asio::co_spawn(ctx, std::move(is), boost::asio::use_future);
  ctx.run_for(sinir);
  if (sonuc.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    ADD_FAILURE() << "zaman aşımı";
    throw std::runtime_error("zaman aşımı");
  }
  return sonuc.get();
}

// Everything logged while it lives.
class GunlukYakala {
 public:
  GunlukYakala() {
    gunluk_hedefleri({std::make_shared<spdlog::sinks::ostream_sink_mt>(akis_)}, spdlog::level::debug);
  }
  ~GunlukYakala() {
    gunluk_hedefleri({std::make_shared<spdlog::sinks::stderr_sink_mt>()}, spdlog::level::info);
  }
  std::string metin() const { return akis_.str(); }

 private:
  std::ostringstream akis_;
};

}  // namespace ostrevo::test
