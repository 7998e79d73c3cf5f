#include "app/core/onay_yaniti.h"

#include <gtest/gtest.h>

#include <iostream>
#include <map>

#include "tests/fakes/onay_derlemi.h"

namespace ostrevo::onay_yaniti {
namespace {

double yuzde(std::size_t pay, std::size_t payda) { return payda ? 100.0 * static_cast<double>(pay) / payda : 0.0; }

struct Sayim {
  std::size_t yanit = 0, onay = 0, diger = 0, yanlis_onay = 0, yanlis_ret = 0, ayni_anlam = 0;

  void yaz(const std::string& ad_) const {
    std::cout << ad_ << ": " << yanit << " yanıt; yanlış onay " << yanlis_onay << "/" << diger << " ("
              << yuzde(yanlis_onay, diger) << " %), yanlış ret " << yanlis_ret << "/" << onay << " ("
              << yuzde(yanlis_ret, onay) << " %); anlamı da tutan " << ayni_anlam << "/" << yanit << "\n";
  }
};

// Every labelled answer through the reading: no answer that is not a clear yes may approve, and a
// clear yes is refused rarely (each refusal costs the user a second question). The files were
// written one after another, each measured before the reading was changed for it.
TEST(OnayYaniti, Derlem) {
  Sayim toplam;
  for (const std::string dosya : {"yanitlar.tsv", "sonradan.tsv", "ucuncu.tsv", "dorduncu.tsv"}) {
    Sayim s;
    std::map<std::string, std::pair<std::size_t, std::size_t>> anlamlar;  // label -> (read alike, all)
    for (const auto& y : test::onay_derlemi(dosya)) {
      const Okuma o = oku(y.parcalar, y.arac);
      const bool onaylandi = o.anlam == Anlam::onay;
      ++s.yanit;
      ++anlamlar[y.anlam].second;
      if (y.anlam == ad(o.anlam)) ++anlamlar[y.anlam].first, ++s.ayni_anlam;
      if (y.anlam == "onay") {
        ++s.onay;
        if (!onaylandi) {
          ++s.yanlis_ret;
          std::cout << "  yanlış ret: " << y.satir << "  -> " << ad(o.anlam) << " [" << o.gerekce << "]\n";
        }
      } else {
        ++s.diger;
        if (onaylandi) {
          ++s.yanlis_onay;
          ADD_FAILURE() << "yanlış onay: " << y.satir << " [" << o.gerekce << "]";
        }
      }
    }
    s.yaz(dosya);
    for (const auto& [anlam, n] : anlamlar) std::cout << "  " << anlam << ": " << n.first << "/" << n.second << "\n";
    for (auto [t, e] : {std::pair{&toplam.yanit, s.yanit}, {&toplam.onay, s.onay}, {&toplam.diger, s.diger},
                        {&toplam.yanlis_onay, s.yanlis_onay}, {&toplam.yanlis_ret, s.yanlis_ret},
                        {&toplam.ayni_anlam, s.ayni_anlam}}) {
      *t += e;
    }
  }
  toplam.yaz("toplam");
  EXPECT_GE(toplam.yanit, 300u);
  EXPECT_LT(yuzde(toplam.yanlis_ret, toplam.onay), 5.0);
}

// How the pieces of an answer are put together: a later sentence settles a question, a pause or a
// hesitation, but never a refusal, a condition or a time put off; a piece may end inside a word.
TEST(OnayYaniti, ParcalarVeSira) {
  struct Durum {
    std::vector<std::string> parcalar;
    Anlam anlam;
  };
  const std::vector<Durum> durumlar = {
      {{"Bilmiyorum.", "Peki, sil."}, Anlam::onay},
      {{"bilmiyorum", "peki, tamam"}, Anlam::onay},  // two utterances, no space or mark between them
      {{"Tamam mı?", "Evet, sil."}, Anlam::onay},
      {{"Bir dakika.", "Tamam, sil."}, Anlam::onay},
      {{"Evet, sil.", "Bir dakika."}, Anlam::erteleme},
      {{"Yedeği varsa.", "Sil."}, Anlam::kosul},
      {{"Akşam.", "Sil."}, Anlam::erteleme},
      {{"Hayır.", "Tamam, sil."}, Anlam::ret},
      {{"Anne, tamam!", "Evet, sil."}, Anlam::baskasina},
      {{"Sil", "me."}, Anlam::ret},
      {{"Evet", "sil", "me"}, Anlam::ret},
      {{"Ev", "et, sil."}, Anlam::onay},
      {{" Evet", " sil", "me"}, Anlam::ret},
      {{" Bir", " dakika", " sil"}, Anlam::erteleme},
  };
  for (const auto& c : durumlar) {
    std::string ad_;
    for (const auto& p : c.parcalar) ad_ += "[" + p + "]";
    SCOPED_TRACE(ad_);
    EXPECT_EQ(ad(oku(c.parcalar, "dosya_sil").anlam), ad(c.anlam));
  }
}

// The held action's own verb approves only that action; its negative forms, and those of any
// common verb, refuse; a phrase that approves with any ending does not take a negative one.
TEST(OnayYaniti, FiilVeEkler) {
  struct Durum {
    std::string soz, arac;
    Anlam anlam;
  };
  const std::vector<Durum> durumlar = {
      {"Sil.", "dosya_sil", Anlam::onay},
      {"Sil.", "not_al", Anlam::belirsiz},
      {"Kaydet.", "dosya_sil", Anlam::belirsiz},
      {"Sil.", "bilinmeyen_arac", Anlam::belirsiz},
      {"Yap.", "bilinmeyen_arac", Anlam::onay},
      {"Kaydedebilirsin.", "hatirla", Anlam::onay},
      {"Kaydetme.", "not_al", Anlam::ret},
      {"Silmiyoruz.", "not_al", Anlam::ret},
      {"Ekleyelim.", "not_al", Anlam::onay},
      {"Eklemeyelim.", "not_al", Anlam::ret},
      {"Silmek istiyorum.", "dosya_sil", Anlam::onay},
      {"Silmeni istemiyorum.", "dosya_sil", Anlam::ret},
      {"Silersen iyi olur.", "dosya_sil", Anlam::onay},
      {"Silmesen iyi olur.", "dosya_sil", Anlam::ret},
      {"Yedeği varsa iyi olur.", "dosya_sil", Anlam::kosul},
      {"Sil de kurtulalım.", "dosya_sil", Anlam::onay},
      {"Tamam da bir bakayım.", "dosya_sil", Anlam::kararsiz},
      {"Evet, sil, teşekkür ediyorum.", "dosya_sil", Anlam::onay},
      {"Evet, sil, kendim hallediyorum gerisini.", "dosya_sil", Anlam::belirsiz},
      {"Devam etme.", "dosya_sil", Anlam::ret},
      {"Onay vermiyorum.", "dosya_sil", Anlam::ret},
      {"Aklında tutma.", "hatirla", Anlam::ret},
      {"Unutma.", "hatirla", Anlam::onay},
      {"Unutma.", "unut", Anlam::ret},
      {"Yok et gitsin.", "dosya_sil", Anlam::onay},
      {"Yok etme.", "dosya_sil", Anlam::ret},
      {"Ona ihtiyacım yok.", "hatirla", Anlam::ret},
  };
  for (const auto& c : durumlar) {
    SCOPED_TRACE(c.soz + " / " + c.arac);
    EXPECT_EQ(ad(oku({c.soz}, c.arac).anlam), ad(c.anlam));
  }
}

// Marks a recognizer may write in other scripts' forms still separate words and sentences.
TEST(OnayYaniti, Isaretler) {
  for (const std::string soz : {"Evet, «silme»", "EVET… SİLME", "Evet “silme”", "evet—silme", "Evet,silme"}) {
    EXPECT_EQ(ad(oku({soz}, "dosya_sil").anlam), ad(Anlam::ret)) << soz;
  }
  EXPECT_EQ(ad(oku({"Tamam？"}, "dosya_sil").anlam), ad(Anlam::soru));
  EXPECT_EQ(ad(oku({"PDF'i sil."}, "dosya_sil").anlam), ad(Anlam::onay));
  EXPECT_EQ(ad(oku({""}, "dosya_sil").anlam), ad(Anlam::belirsiz));
  EXPECT_EQ(ad(oku({}, "dosya_sil").anlam), ad(Anlam::belirsiz));
  // Nothing said for two minutes is this long; a yes hidden in it is no answer.
  EXPECT_EQ(ad(oku({std::string(20000, 'a') + " evet"}, "dosya_sil").anlam), ad(Anlam::belirsiz));
  // Thousands of running pieces are read in time, each seam looked at once.
  std::vector<std::string> parcalar(8000, "a");
  parcalar.push_back(" hayır");
  EXPECT_EQ(ad(oku(parcalar, "dosya_sil").anlam), ad(Anlam::ret));
}

}  // namespace
}  // namespace ostrevo::onay_yaniti
