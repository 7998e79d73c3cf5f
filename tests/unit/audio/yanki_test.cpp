// The echo canceller on a synthetic echo path (see tests/fakes/yanki_yolu.h): recorded-style
// speech played by the assistant comes back delayed and quieter into the microphone, with and
// without the user talking over it.
#include "app/audio/yanki.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "app/audio/seviye.h"
#include "tests/fakes/yanki_yolu.h"
#include "tests/fakes/yollar.h"

namespace ostrevo::test {
namespace {

constexpr int MIK_HZ = ses::YankiGiderici::HZ;

class YankiGidericiTest : public ::testing::Test {
 protected:
  static Ornekler veri(const char* ad) { return ham_oku(std::filesystem::path(ostrevo::test::test_veri_dizini()) / "ses" / ad); }

  const Ornekler asistan = veri("asistan_24k.raw");
  const Ornekler kullanici = veri("kullanici_16k.raw");
  const Ornekler evet = veri("evet_24k.raw");
  // Three sentences in a row, about 10 s: the first one is for the canceller to converge.
  const Ornekler uc_cumle = ardarda({&asistan, &asistan, &asistan});
};

TEST_F(YankiGidericiTest, EchoAloneIsCancelledOnceConverged) {
  for (int gecikme : {40, 80, 120}) {
    SCOPED_TRACE(gecikme);
    Ornekler mikrofon = yanki(uc_cumle, gecikme, 0.5);
    gurultu_ekle(mikrofon);
    ASSERT_GT(ses::tepe(baytlar(mikrofon)), 5000);  // a loud echo: as loud as speech

    ses::YankiGiderici giderici;
    const Ornekler cikis = cihazlarla_isle(giderici, uc_cumle, mikrofon);

    const std::size_t yakinsadi = asistan.size() * 2 / 3;
    const double erle = db_fark(std::span(mikrofon).subspan(yakinsadi), std::span(cikis).subspan(yakinsadi));
    std::printf("gecikme %d ms: yankı kaybı artışı (ERLE) %.1f dB\n", gecikme, erle);
    EXPECT_GE(erle, 20.0);
  }
}

// Pearson's r squared is the share of the output's power that is a clean copy of the user's
// speech: r >= 0.7 means about half of it or more, the rest being residual echo, noise and the
// suppressor's distortion. With nothing played the user's speech must pass almost untouched.
TEST_F(YankiGidericiTest, UserSpeechSurvivesWithAndWithoutEcho) {
  struct Durum {
    const char* ad;
    bool yankili;
    double kullanici_kazanci;  // the user against an echo at 0.5
    double alt_sinir;
  };
  const std::vector<Durum> tablo = {
      {"yalnız kullanıcı", false, 1.0, 0.9},
      {"üst üste, kullanıcı yankıdan 8 dB güçlü", true, 1.0, 0.7},
      {"üst üste, kullanıcı yankı kadar", true, 0.5, 0.7},
  };
  for (const auto& d : tablo) {
    SCOPED_TRACE(d.ad);
    Ornekler mikrofon = d.yankili ? yanki(uc_cumle, 80, 0.5) : sessizlik(static_cast<double>(uc_cumle.size()) / 24000, MIK_HZ);
    gurultu_ekle(mikrofon);
    // The user speaks during the last sentence, once the canceller has converged.
    const std::size_t bas = mikrofon.size() - kullanici.size() - MIK_HZ / 2;
    mikrofon = karistir(mikrofon, kullanici, bas, d.kullanici_kazanci);

    ses::YankiGiderici giderici;
    const Ornekler cikis = cihazlarla_isle(giderici, d.yankili ? uc_cumle : Ornekler{}, mikrofon);

    const double r = kaydirarak_korelasyon(cikis, bas, kullanici);
    const double ham = korelasyon(std::span(mikrofon).subspan(bas, kullanici.size()), kullanici);
    std::printf("%s: temiz sesle korelasyon %.3f (işlenmemiş mikrofon %.3f)\n", d.ad, r, ham);
    EXPECT_GE(r, d.alt_sinir);
  }
}

// The approval gate reads what the model heard the user say: an "evet" the assistant itself says
// must not come back through the microphone as speech.
TEST_F(YankiGidericiTest, EvetSaidOnlyByTheAssistantLeavesNoVoicedChunk) {
  const Ornekler ara = sessizlik(0.5, 24000), son = sessizlik(1.0, 24000);
  const Ornekler calinan = ardarda({&asistan, &asistan, &ara, &evet, &son});
  const std::size_t evet_bas = (asistan.size() * 2 + ara.size()) * 2 / 3;
  for (int gecikme : {40, 120}) {
    SCOPED_TRACE(gecikme);
    Ornekler mikrofon = yanki(calinan, gecikme, 0.5);
    gurultu_ekle(mikrofon);
    ses::YankiGiderici giderici;
    const Ornekler cikis = cihazlarla_isle(giderici, calinan, mikrofon);

    const auto parca = [&](const Ornekler& o, std::size_t i) {
      return baytlar(std::span(o).subspan(i, std::min<std::size_t>(1024, o.size() - i)));
    };
    int sesli_ham = 0, sesli = 0;
    for (std::size_t i = evet_bas; i < cikis.size(); i += 1024) {
      sesli_ham += ses::sesli_mi(parca(mikrofon, i));
      sesli += ses::sesli_mi(parca(cikis, i));
    }
    EXPECT_GT(sesli_ham, 3);  // without cancellation the model would hear it
    EXPECT_EQ(sesli, 0);
  }
}

// The speaker hands over what it played in whatever pieces its device takes; the conversion to
// 16 kHz must not drift with the piece size, or the echo moves away from its reference.
TEST_F(YankiGidericiTest, PlayedAudioInOddPiecesGivesTheSameResultAsWholeChunks) {
  Ornekler mikrofon = yanki(asistan, 60, 0.5);
  gurultu_ekle(mikrofon);
  auto isle = [&](std::size_t parca_boyu) {
    ses::YankiGiderici giderici;
    std::vector<std::uint8_t> cikis;
    std::size_t calinan = 0;
    for (std::size_t i = 0; i < mikrofon.size(); i += 480) {
      const std::size_t hedef = std::min(asistan.size(), (i + 480) * 3 / 2);
      while (calinan < hedef) {
        const std::size_t n = std::min(parca_boyu, hedef - calinan);
        giderici.calinan(baytlar(std::span(asistan).subspan(calinan, n)), 24000);
        calinan += n;
      }
      auto p = baytlar(std::span(mikrofon).subspan(i, std::min<std::size_t>(480, mikrofon.size() - i)));
      giderici.isle(p);
      cikis.insert(cikis.end(), p.begin(), p.end());
    }
    return cikis;
  };
  const auto butun = isle(720);
  EXPECT_EQ(isle(1), butun);
  EXPECT_EQ(isle(7), butun);
}

}  // namespace
}  // namespace ostrevo::test
