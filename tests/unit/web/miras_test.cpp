// A command run through the process runner inherits nothing of ours: with the phone server
// listening and a phone connected, the child sees only its three standard streams. A background
// job left by a shell command would otherwise keep the phone port open after we exit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/ortak/surec.h"
#include "tests/unit/web/ws_istemci.h"
#include "tests/unit/web/yardimci.h"

namespace ostrevo::web::test {
namespace {

TEST(Miras, ChildSeesOnlyItsStandardStreams) {
  WebDizini dizin;
  SunucuAyari ayar;
  ayar.web_dizini = dizin.yol;
  ayar.token = [] { return std::string("tok"); };
  SahteOturumlar oturumlar;
  CalisanSunucu sunucu(ayar, oturumlar.sagir());
  WsIstemci telefon(sunucu.port(), "/ws?t=tok");
  ASSERT_TRUE(bekle_ki([&] { return oturumlar.sayi() == 1; }));
  // Some library may still open a descriptor without close-on-exec; the runner must not pass it on.
  int acik_birakilan = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(acik_birakilan, 0);

  // "; true" keeps the shell from replacing itself with ls, so ls lists the shell's descriptors.
  SurecSonucu s = kabuk_calistir("ls /proc/$$/fd; true", std::chrono::seconds(10));
  ::close(acik_birakilan);
  ASSERT_TRUE(s.basarili()) << s.hata << s.hata_ciktisi;
  std::istringstream satirlar(s.cikti);
  std::vector<std::string> gorulen;
  for (std::string fd; satirlar >> fd;) gorulen.push_back(fd);
  EXPECT_EQ(gorulen, (std::vector<std::string>{"0", "1", "2"})) << s.cikti;
  telefon.kopar();
}

}  // namespace
}  // namespace ostrevo::web::test
