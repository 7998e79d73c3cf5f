// The conversation journal: its reader takes what is whole, its writer keeps the file private,
// locked and on the disk, and the archive tells a recovered session apart.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include "app/hafiza/arsiv.h"
#include "app/hafiza/gunce.h"
#include "app/hafiza/gunce_yazici.h"
#include "app/ortak/zaman.h"
#include "tests/unit/hafiza/test_yardimci.h"

namespace ostrevo::hafiza {
namespace {

using test::GeciciDizin;
namespace fs = std::filesystem;
namespace g = gunce;

// Makes one journal line. The line feed matters, because a last line without one is read as cut
// off.
std::string satir(const Json& j) { return json::sikisik(j) + "\n"; }

// The start has a half second, so the tests also show that fractions survive the round trip.
const std::string BASLIK = satir(g::baslik("0b6f0c3e-1d2a-4c1e-9a55-2f1e0c9d7a10", "uzak", 1000.5, "Zevrin"));

TEST(GunceCoz, ButunSatirlarOkunurKesikVeBozukAtlanir) {
  // One record of each kind, with times rising by one second, so that each field of the result can
  // be traced to its line.
  const std::string tam = BASLIK + satir(g::soz("Sen", "merhaba", 1001)) + satir(g::soz("Zevrin", "selam", 1002)) +
                          satir(g::arac("hatirla", "ok", 1003)) + satir(g::temsilci("Bora", 1004)) +
                          satir(g::bitti(1005)) + satir(g::adim("arsiv", 1006)) +
                          satir({{"tur", "yeni_bir_tur"}, {"t", 1007}});
  auto a = gunce_coz(tam);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->oturum_id, "0b6f0c3e-1d2a-4c1e-9a55-2f1e0c9d7a10");
  EXPECT_EQ(a->kaynak, "uzak");
  EXPECT_EQ(a->temsilci, "Zevrin");
  EXPECT_DOUBLE_EQ(a->basladi, 1000.5);
  EXPECT_EQ(a->sozler, (std::vector<std::pair<std::string, std::string>>{{"Sen", "merhaba"}, {"Zevrin", "selam"}}));
  EXPECT_EQ(a->araclar.size(), 1u);
  EXPECT_EQ(a->yeni_temsilci, "Bora");
  EXPECT_EQ(a->bitti, 1005.0);
  // The latest time comes from the last record, whose kind the reader does not know. Such a record
  // still moves the time on and is not counted as damaged.
  EXPECT_DOUBLE_EQ(a->son_an, 1007);
  EXPECT_EQ(a->adimlar, std::set<std::string>{"arsiv"});
  EXPECT_EQ(a->bozuk_satir, 0u);
  EXPECT_FALSE(a->kesik_son);

  // Power lost in the middle of a line: everything before it is there.
  const std::string soz2 = satir(g::soz("Zevrin", "selam", 1002));
  // The second remark is cut in half and has no line feed. It is reported as a cut end and adds
  // neither a remark nor a time, so the last moment stays at 1001.
  auto b = gunce_coz(BASLIK + satir(g::soz("Sen", "merhaba", 1001)) + soz2.substr(0, soz2.size() / 2));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->sozler.size(), 1u);
  EXPECT_TRUE(b->kesik_son);
  EXPECT_FALSE(b->bitti);
  EXPECT_DOUBLE_EQ(b->son_an, 1001);

  // A damaged line in between is skipped, the rest still read.
  auto c = gunce_coz(BASLIK + "\x01{bozuk\n" + satir({{"tur", "soz"}, {"kim", 3}}) + satir(g::soz("Sen", "ek", 1001)));
  ASSERT_TRUE(c);
  // The first bad line is not JSON. The second is, but its speaker is a number and its text is
  // missing, so it counts as damaged too.
  EXPECT_EQ(c->bozuk_satir, 2u);
  EXPECT_EQ(c->sozler.size(), 1u);
}

TEST(GunceCoz, BasligiOlmayanOkunamaz) {
  // Besides empty and unreadable input, the rows give a header without an id, one with an empty
  // id, one whose start is not a number, and a journal that opens with a remark. A session that
  // cannot be identified or dated is not read at all.
  const char* durumlar[] = {
      "",
      "çöp\n",
      // the header itself cut off
      R"({"tur": "basla", "oturum_id": "a", "kaynak": "yerel", "basladi": 1)",
      R"({"tur": "basla", "kaynak": "yerel", "basladi": 1})"
      "\n",
      R"({"tur": "basla", "oturum_id": "", "kaynak": "yerel", "basladi": 1})"
      "\n",
      R"({"tur": "basla", "oturum_id": "a", "kaynak": "yerel", "basladi": "dün"})"
      "\n",
      R"({"tur": "soz", "kim": "Sen", "metin": "merhaba", "t": 1})"
      "\n",
  };
  for (const char* d : durumlar) EXPECT_FALSE(gunce_coz(d)) << d;
}

TEST(GunceYazici, SiraylaYazarKilitliVeGizliTutarKapaninceSiler) {
  GeciciDizin d;
  const fs::path dizin = d.yol / "gunce";
  fs::create_directories(dizin);
  // The folder is opened up to others on purpose, so that the writer has to narrow the rights of a
  // folder that already exists.
  fs::permissions(dizin, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  const Json baslik = g::baslik("0b6f0c3e-1d2a-4c1e-9a55-2f1e0c9d7a10", "yerel", 10, "Ada");
  // With the umask at 0 nothing is taken away from the requested rights, so the private modes
  // checked below must come from the writer. The old value is put back at once, as the umask holds
  // for the whole process.
  const auto eski = ::umask(0);
  auto y = GunceYazici::ac(dizin, baslik);
  ::umask(eski);
  EXPECT_EQ(fs::status(dizin).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(y->yol()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(y->yol().filename(), "0b6f0c3e-1d2a-4c1e-9a55-2f1e0c9d7a10.jsonl");

  for (int i = 0; i < 100; ++i) y->ekle(g::soz(i % 2 ? "Ada" : "Sen", "parça " + std::to_string(i), 10 + i));
  // All hundred records must be in the file once this returns. The file is read while the writer
  // is still open, so the flush has to come first.
  y->bosalt();
  auto okunan = gunce_coz(test::dosya(y->yol()));
  ASSERT_TRUE(okunan);
  ASSERT_EQ(okunan->sozler.size(), 100u);
  EXPECT_EQ(okunan->sozler[99].second, "parça 99");

  // Another process cannot take it while it lives.
  const int fd = ::open(y->yol().c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // LOCK_NB makes the attempt fail at once; without it the test would wait on its own lock
  // forever.
  EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);

  const fs::path yol = y->yol();
  y->kapat_ve_sil();
  EXPECT_FALSE(fs::exists(yol));
  // The folder must be empty, so closing may leave no helper file behind either.
  EXPECT_TRUE(fs::is_empty(dizin));
}

TEST(GunceYazici, KapatilmadanGidenDosyayiTamBirakir) {
  GeciciDizin d;
  fs::path yol;
  {
    auto y = GunceYazici::ac(d.yol, g::baslik("a1", "yerel", 10, "Ada"));
    yol = y->yol();
    // Neither bosalt nor kapat_ve_sil is called. Leaving the block must by itself write out the
    // waiting record and keep the file, so that the session can be recovered later.
    y->ekle(g::soz("Sen", "son söz", 11));
  }
  auto okunan = gunce_coz(test::dosya(yol));
  ASSERT_TRUE(okunan);
  EXPECT_EQ(okunan->sozler.size(), 1u);
  // A session id that could leave the folder is refused.
  EXPECT_THROW(GunceYazici::ac(d.yol, g::baslik("../disari", "yerel", 10, "Ada")), std::runtime_error);
}

TEST(Arsiv, YaridaKesilenIsaretlenirKimlikleBulunur) {
  GeciciDizin d;
  Arsiv arsiv(d.yol);
  const double an = zaman::yerel_iso_coz("2026-03-05T14:07:00");
  arsiv.konusma_yaz("bir", "yerel", {"Sen: merhaba"}, an, an + 5);
  // The last argument marks the session as cut short. The key is added at the end of the record,
  // and without the mark it is absent, not false, as the first text searched for below shows.
  const auto yol = arsiv.konusma_yaz("iki", "uzak", {"Sen: selam"}, an, an + 7, true);
  ASSERT_TRUE(yol);
  const std::string icerik = test::dosya(*yol);
  EXPECT_NE(icerik.find(R"("dokum": ["Sen: merhaba"]})"), std::string::npos) << icerik;
  EXPECT_NE(icerik.find(R"("dokum": ["Sen: selam"], "yarida_kesildi": true})"), std::string::npos) << icerik;
  EXPECT_TRUE(arsiv.kayit_var("bir", an));
  EXPECT_TRUE(arsiv.kayit_var("iki", an));
  EXPECT_FALSE(arsiv.kayit_var("üç", an));
  // A record is looked up in the day of the given start, so a known id asked for with a time one
  // day later is not found.
  EXPECT_FALSE(arsiv.kayit_var("bir", an + 86400));
  // A record that only holds the id's text elsewhere is not its record.
  arsiv.konusma_yaz("dört", "yerel", {"beş"}, an, an + 1);
  EXPECT_FALSE(arsiv.kayit_var("beş", an));
}

}  // namespace
}  // namespace ostrevo::hafiza
