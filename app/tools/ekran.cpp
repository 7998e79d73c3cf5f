/*
 * Takes screenshots and either has the vision model answer a question about them or saves them to
 * the desktop folder. Both tools get their JPEG from ekran_goruntusu. The look is a coroutine that
 * does its two slow steps, capture and model request, in the pool, and drops a blank picture in
 * between so that no request is spent on it. Saving is an ordinary synchronous call that picks a
 * name and writes a new file. yukle registers the look first, as it needs only the capture object.
 */
#include "app/tools/ekran.h"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>
#include <optional>
#include <stdexcept>

#include "app/core/uzaktan_okuma.h"
#include "app/ortak/dosya.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/havuz.h"
#include "app/ortak/metin.h"
#include "app/ortak/zaman.h"
#include "app/saglayici/gemini_api.h"

namespace ostrevo::ekran_araclari {

namespace {

namespace fs = std::filesystem;

spdlog::logger& gunluk() { return log("tools.ekran"); }

#if defined(__APPLE__)
// Goes into the prompt, so the model knows which desktop it is looking at.
constexpr const char* SISTEM = "macOS";
#else
constexpr const char* SISTEM = "Linux";
#endif

constexpr int GRI_KENAR = 32;  // side of the grey copy the uniform test looks at
constexpr int TEKDUZE_ESIGI = 8;         // fewer grey levels than this: one flat colour

// The screenshot as JPEG bytes; nothing when the display cannot be reached now.
std::optional<std::string> ekran_goruntusu(platform::EkranYakalayici& ekran) {
  std::optional<platform::Resim> resim = ekran.yakala();
  if (!resim) {
    gunluk().error("Ekran görüntüsü paketleri eksik: {}", ekran.gerekenler());
    return std::nullopt;
  }
  return platform::ekran_jpegi(*resim);
}

// What happened before the model is asked, in the pool.
struct Hazirlik {
  // bos has a meaning only when jpeg is set, so the missing picture must be tested first.
  std::optional<std::string> jpeg;
  bool bos = false;
};

// The vision model's answer, or why there is none (no key, network, service error).
struct Yorum {
  std::optional<std::string> yanit;
  std::string hata;
};

// The parameters are taken by value because the coroutine outlives the call that starts it;
// references to the caller's objects could dangle after the first co_await.
asio::awaitable<Json> ekrana_bak(std::shared_ptr<platform::EkranYakalayici> ekran,
                                 std::shared_ptr<const EkranAyari> ayar, std::string soru) {
  // Capturing, encoding and the uniform test all happen in this one job, which keeps them off the
  // thread that runs the coroutine.
  auto hazirla = [ekran] {
    Hazirlik h{ekran_goruntusu(*ekran), false};
    if (h.jpeg) h.bos = bos_mu(*h.jpeg);
    return h;
  };
  Hazirlik h = co_await havuzda(std::move(hazirla));
  if (!h.jpeg) co_return sonuc_hata("Ekran görüntüsü alınamadı; " + ekran->gerekenler());
  if (h.bos) co_return sonuc_hata("Ekran görüntüsü boş geldi. " + ekran->bos_goruntu_ipucu());

  std::string istem = fmt::format(
      "Bu bir {} ekran görüntüsü. Soru: {}\nTürkçe, kısa ve telefonda sesli okunacak şekilde yanıtla. "
      "Gördüklerini uydurma; okunmuyorsa okunmadığını söyle.",
      SISTEM, soru);
  // Failures are caught inside the job, so a cancellation of the call still leaves as one.
  auto sor = [ayar, jpeg = std::move(*h.jpeg), istem = std::move(istem)]() -> Yorum {
    try {
      GeminiApi api(ayar->gemini_taban_url, ayar->gemini_api_key);
      // The picture goes first and the prompt with the question second, as two parts of one
      // request.
      return {api.icerik_uret(ayar->gorsel_model, {GeminiParca{{}, jpeg}, GeminiParca{istem, {}}}), {}};
    } catch (const std::exception& e) {
      return {std::nullopt, e.what()};
    }
  };
  Yorum y = co_await havuzda(std::move(sor));
  if (!y.yanit) {
    // The detail of the failure goes to the log, cut to 300; the model gets only a fixed sentence.
    gunluk().error("Ekran yorumlanamadı: {}", metin::gunluk_icin(y.hata, 300));
    co_return sonuc_hata("Ekran görüntüsü yorumlanamadı.");
  }
  co_return sonuc("ok", {{"yanit", metin::kirp(*y.yanit)}});
}

Json ekran_goruntusu_kaydet(platform::EkranYakalayici& ekran, const fs::path& masaustu, const AracIstegi& istek) {
  std::optional<std::string> jpeg = ekran_goruntusu(ekran);
  if (!jpeg) return sonuc_hata("Ekran görüntüsü alınamadı.");
  const std::string ad = kayit_adi(istek.metin("dosya_adi", ""), zaman::simdi());
  // Callable without approval, so it must never replace the user's own file of that name.
  auto yazilan = yeni_dosya_yaz(masaustu / ad, *jpeg);
  if (!yazilan) throw std::runtime_error("Ekran görüntüsü yazılamadı: " + yazilan.error());
  // Name and path come from the result of the write and not from ad, so the answer names the file
  // that was really written.
  return sonuc_ok(fmt::format("Masaüstüne {} olarak kaydedildi.", yazilan->filename().string()),
                  {{"yol", yazilan->string()}});
}

bool uzantisi_var(std::string_view ad) {
  std::string kucuk(ad);
  // The unsigned char parameter matters: tolower is undefined for the negative values that bytes
  // of Turkish letters have where char is signed.
  std::transform(kucuk.begin(), kucuk.end(), kucuk.begin(), [](unsigned char c) { return std::tolower(c); });
  return kucuk.ends_with(".jpg") || kucuk.ends_with(".jpeg") || kucuk.ends_with(".png");
}

}  // namespace

bool bos_mu(std::string_view jpeg) {
  try {
    // False here means that the look goes on and the model gets to judge the picture.
    std::optional<platform::Resim> gri = platform::jpeg_gri_coz(jpeg);
    if (!gri) return false;
    const platform::Resim kucuk = platform::olcekle(*gri, {GRI_KENAR, GRI_KENAR});
    const auto [en_az, en_cok] = std::minmax_element(kucuk.veri.begin(), kucuk.veri.end());
    // Grey levels from 10 to 17 span 7 and count as blank; 10 to 18 span 8 and do not.
    return *en_cok - *en_az < TEKDUZE_ESIGI;
  } catch (const std::exception&) {
    return false;
  }
}

std::string kayit_adi(std::string_view istenen, double an) {
  std::string ad = metin::kirp(istenen);
  // Keeps the file inside the desktop folder: "../../x" becomes "x", and an absolute path, which
  // would replace the folder when joined to it, loses its folders too. A wish ending in a slash
  // leaves nothing and gets the default name.
  if (auto bolu = ad.rfind('/'); bolu != std::string::npos) ad.erase(0, bolu + 1);
  // "." and ".." name folders, never a file in the desktop folder.
  if (ad.empty() || ad == "." || ad == "..") ad = "zevrin-ekran-" + zaman::yerel_bicim(an, "%Y%m%d-%H%M%S") + ".jpg";
  // The ending is added, not exchanged: "rapor.pdf" becomes "rapor.pdf.jpg", while "A.PNG" stays
  // as it is.
  if (!uzantisi_var(ad)) ad += ".jpg";
  return ad;
}

EkranAyari ayarlardan(const Ayarlar& a) { return {a.gemini_taban_url, a.gemini_api_key, a.gorsel_model}; }

void yukle(AracDefteri& defter, EkranAyari ayar_, Olanaklar olanaklar) {
  // Shared and constant, so the handler and the pool jobs of several calls can read the same
  // settings without copying them.
  auto ayar = std::make_shared<const EkranAyari>(std::move(ayar_));
  auto ekran = olanaklar.ekran;
  if (!ekran) {
    gunluk().info("Bu oturumda ekran yakalanamıyor (X11 ekranı yok ya da oturum Wayland); ekrana_bak ve "
                  "ekran_goruntusu_kaydet kaydedilmedi.");
    return;
  }
  defter.kaydet(AracTanimi{
      .ad = "ekrana_bak",
      .aciklama = "Kullanıcının ekranının o anki görüntüsünü alıp sorulan soruya göre yorumlar. 'Ekranımda ne var', "
                  "'şu hatayı açıkla', 'bu tabloyu özetle' gibi isteklerde kullan.",
      .parametreler = nesne_semasi(
          {{"soru", parametre("STRING", "Ekranla ilgili yanıtlanacak soru (ör. 'bu hata ne anlama geliyor')")}},
          {"soru"}),
      .fonk = AsenkronArac([ekran, ayar](const AracIstegi& istek) {
        uzaktan_okundu(istek, "Telefondaki oturum ekrana baktı");
        return ekrana_bak(ekran, ayar, istek.metin("soru"));
      }),
      .yetki = std::string(OKU),
      .ozetleyici = {},
      .mac_gerekir = true});
  // Comes after ekrana_bak is registered, so a missing folder costs only the saving tool.
  if (olanaklar.masaustu.empty()) {
    gunluk().info("Masaüstü klasörü bulunamadı; ekran_goruntusu_kaydet kaydedilmedi.");
    return;
  }
  defter.kaydet(AracTanimi{
      .ad = "ekran_goruntusu_kaydet",
      .aciklama = "Ekran görüntüsünü dosyaya kaydeder ve yolunu döner.",
      .parametreler = nesne_semasi({{"dosya_adi", parametre("STRING", "Kaydedilecek dosya adı (isteğe bağlı)")}}),
      .fonk = SenkronArac([ekran, masaustu = olanaklar.masaustu](const AracIstegi& istek) {
        uzaktan_okundu(istek, "Telefondaki oturum ekran görüntüsü kaydetti");
        return ekran_goruntusu_kaydet(*ekran, masaustu, istek);
      }),
      .yetki = std::string(OKU),
      .ozetleyici = {},
      .mac_gerekir = true});
}

void yukle(AracDefteri& defter) {
  const Ayarlar& a = settings();
  if (!a.mac_kipinde()) return;
  fs::path masaustu;
  try {
    // A failure here is logged and leaves the path empty, which the other yukle takes as no
    // desktop folder; looking at the screen still works.
    masaustu = platform::masaustu_klasoru(sistem_ortami());
  } catch (const std::exception& e) {
    gunluk().warn("Masaüstü klasörü belirlenemedi: {}", metin::gunluk_icin(e.what()));
  }
  yukle(defter, ayarlardan(a), {platform::ekran(), std::move(masaustu)});
}

}  // namespace ostrevo::ekran_araclari
