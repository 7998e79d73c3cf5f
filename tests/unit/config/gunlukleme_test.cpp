/*
 * Checks the log's line format, the rolling log file and who may read it. The list of sinks set by
 * gunluk_hedefleri() is shared by every logger that log() returns, so each test installs its own
 * sink before it logs. The file tests then pass an empty list to take their sink out of use before
 * looking at the files. They work in folders named after the process id and remove them at the
 * end.
 */
#include "app/config/gunlukleme.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <regex>
#include <sstream>

#include "app/ortak/dosya.h"
#include "app/ortak/gunluk.h"

namespace ostrevo {
namespace {

namespace fs = std::filesystem;

TEST(Gunluk, SatirBicimi) {
  std::ostringstream cikti;
  auto hedef = std::make_shared<spdlog::sinks::ostream_sink_mt>(cikti);
  // The level has to be debug, or the fourth line below would be filtered out.
  gunluk_hedefleri({hedef}, spdlog::level::debug);
  log("run").info("Yüklenen araçlar ({}): {}", 2, "a, b");
  log("core.registry").warn("uyarı");
  log("saglayici.gemini.cok.uzun.ad").error("hata");
  log("hafiza").debug("ayrıntı");

  std::istringstream satirlar(cikti.str());
  std::vector<std::string> v;
  for (std::string s; std::getline(satirlar, s);) v.push_back(s.substr(9));  // drop "HH:MM:SS "
  ASSERT_EQ(v.size(), 4u);
  // The level is padded to 7 characters and the name to 18, each followed by a space. A longer
  // name, as in v[2], is kept whole and only pushes the message to the right.
  EXPECT_EQ(v[0], "INFO    run                Yüklenen araçlar (2): a, b");
  EXPECT_EQ(v[1], "WARNING core.registry      uyarı");
  EXPECT_EQ(v[2], "ERROR   saglayici.gemini.cok.uzun.ad hata");
  EXPECT_EQ(v[3], "DEBUG   hafiza             ayrıntı");
  EXPECT_TRUE(std::regex_match(cikti.str().substr(0, 9), std::regex(R"(\d\d:\d\d:\d\d )")));
}

TEST(Gunluk, DosyaDonerVeUcKopyaTutar) {
  fs::path klasor = fs::temp_directory_path() / ("ostrevo-gunluk-" + std::to_string(::getpid()));
  fs::remove_all(klasor);
  fs::create_directories(klasor);
  auto dosya = donen_dosya_hedefi(klasor / "ostrevo.log", 1000, 3);
  gunluk_hedefleri({dosya}, spdlog::level::info);
  // Each line is ~130 bytes; 60 lines roll over several times.
  for (int i = 0; i < 60; ++i) log("run").info("satır {:03} {}", i, std::string(100, 'x'));
  gunluk_hedefleri({}, spdlog::level::info);

  for (const char* ad : {"ostrevo.log", "ostrevo.log.1", "ostrevo.log.2", "ostrevo.log.3"}) {
    ASSERT_TRUE(fs::exists(klasor / ad)) << ad;
    EXPECT_LE(fs::file_size(klasor / ad), 1000u) << ad;
  }
  // At over 100 bytes each, 60 lines make more than 6000 bytes, while the live file and three
  // copies hold at most 4000. The oldest lines are therefore dropped and not moved on to a fourth
  // copy.
  EXPECT_FALSE(fs::exists(klasor / "ostrevo.log.4"));
  // The newest lines are in the live file, the ones before them in ".1".
  EXPECT_NE(dosya_oku(klasor / "ostrevo.log")->find("satır 059"), std::string::npos);
  auto bir = *dosya_oku(klasor / "ostrevo.log.1");
  auto iki = *dosya_oku(klasor / "ostrevo.log.2");
  // Both texts are cut to start at their first "satır", past the time. The numbers are padded to
  // three digits, so text order is number order and the older copy compares as smaller.
  EXPECT_LT(iki.substr(iki.find("satır")), bir.substr(bir.find("satır")));
  fs::remove_all(klasor);
}

// The descriptors of this process open on the given file, with whether each is close-on-exec.
std::vector<bool> acik_dosya_bayraklari(const fs::path& yol) {
  std::vector<bool> bayraklar;
  for (const auto& g : fs::directory_iterator("/proc/self/fd")) {
    std::error_code hk;
    // On an error read_symlink returns an empty path, which doesn't match, so a descriptor that
    // has gone meanwhile is skipped.
    if (fs::read_symlink(g.path(), hk) != yol) continue;
    int fd = std::stoi(g.path().filename().string());
    bayraklar.push_back((::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0);
  }
  return bayraklar;
}

TEST(Gunluk, DosyaAltSureceGecmez) {
  fs::path klasor = fs::temp_directory_path() / ("ostrevo-gunluk-fd-" + std::to_string(::getpid()));
  fs::remove_all(klasor);
  fs::create_directories(klasor);
  // The links in /proc/self/fd show resolved paths, so a symbolic link in the temporary folder's
  // path would prevent a match. canonical needs an existing folder, hence the order.
  const fs::path yol = fs::canonical(klasor) / "ostrevo.log";
  auto dosya = donen_dosya_hedefi(yol, 300, 3);
  gunluk_hedefleri({dosya}, spdlog::level::info);
  // Expects exactly one entry, so a second descriptor left open on the file fails too.
  EXPECT_EQ(acik_dosya_bayraklari(yol), std::vector<bool>{true});
  // The file reopened after a roll-over is close-on-exec too.
  for (int i = 0; i < 5; ++i) log("run").info("satır {} {}", i, std::string(100, 'x'));
  // Makes sure the 300-byte limit was passed; without a roll-over the next check would only see
  // the first descriptor again.
  ASSERT_TRUE(fs::exists(yol.string() + ".1"));
  EXPECT_EQ(acik_dosya_bayraklari(yol), std::vector<bool>{true});
  gunluk_hedefleri({}, spdlog::level::info);
  // The logger's list was emptied above, so this is the last reference that keeps the file open.
  dosya.reset();
  EXPECT_TRUE(acik_dosya_bayraklari(yol).empty());
  fs::remove_all(klasor);
}

// perms::all is 0777, so a set-group-ID bit inherited from the parent folder doesn't upset the
// comparison.
fs::perms haklar(const fs::path& yol) { return fs::status(yol).permissions() & fs::perms::all; }

// The log names what the user did: the folder, the live file and every rotated copy are the
// user's alone, also when an earlier run left them readable by others.
TEST(Gunluk, DosyalarVeKlasorYalnizcaKullanicinin) {
  const fs::path klasor = fs::temp_directory_path() / ("ostrevo-gunluk-hak-" + std::to_string(::getpid())) / "logs";
  fs::remove_all(klasor.parent_path());
  fs::create_directories(klasor);
  // The umask narrows the mode given at creation, so the open rights are set explicitly.
  fs::permissions(klasor, fs::perms::all, fs::perm_options::replace);
  for (const char* ad : {"ostrevo.log", "ostrevo.log.2"}) {
    ASSERT_TRUE(dosya_yaz_atomik(klasor / ad, "eski satır\n", 0644));
    fs::permissions(klasor / ad, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                     fs::perms::others_read, fs::perm_options::replace);
  }
  gunluk_klasoru_hazirla(klasor);
  auto dosya = donen_dosya_hedefi(klasor / "ostrevo.log", 300, 3);
  gunluk_hedefleri({dosya}, spdlog::level::info);
  // At most two such lines fit into 300 bytes, so ten fill the live file and all three copies.
  for (int i = 0; i < 10; ++i) log("run").info("satır {} {}", i, std::string(100, 'x'));
  gunluk_hedefleri({}, spdlog::level::info);
  dosya.reset();

  const auto sahibin = fs::perms::owner_read | fs::perms::owner_write;
  EXPECT_EQ(haklar(klasor), fs::perms::owner_all);
  for (const char* ad : {"ostrevo.log", "ostrevo.log.1", "ostrevo.log.2", "ostrevo.log.3"}) {
    ASSERT_TRUE(fs::exists(klasor / ad)) << ad;
    EXPECT_EQ(haklar(klasor / ad), sahibin) << ad;
  }
  // A folder made from nothing is private from the start.
  fs::remove_all(klasor);
  // klasor was just removed, so the parent has to be created as well.
  gunluk_klasoru_hazirla(klasor / "yeni");
  EXPECT_EQ(haklar(klasor / "yeni"), fs::perms::owner_all);
  fs::remove_all(klasor.parent_path());
}

}  // namespace
}  // namespace ostrevo
