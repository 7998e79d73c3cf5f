#include "app/ortak/http_istemci.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/sahte_http.h"

namespace ostrevo {
namespace {

using namespace std::chrono_literals;
using sahte::SahteHttp;

HttpIstek istek_yap(std::string yontem, std::string url, std::chrono::milliseconds sure = 5s) {
  HttpIstek i;
  i.yontem = std::move(yontem);
  i.url = std::move(url);
  i.sure = sure;
  return i;
}

TEST(HttpIstemci, JsonPostCarriesBodyAndHeadersBothWays) {
  SahteHttp sunucu;
  sahte::Yanit cevap;
  cevap.durum = 201;
  cevap.govde = R"({"tamam":true})";
  cevap.basliklar = {{"X-Istek-Kimligi", "abc"}, {"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}};
  sunucu.yanitla("POST", "/api/kayit", cevap);

  HttpIstemci istemci;
  auto istek = istek_yap("POST", sunucu.taban() + "/api/kayit?dil=tr");
  istek.basliklar = {{"Authorization", "Bearer gizli"}, {"Accept", "application/json"}};
  json_govde(istek, R"({"ad":"Çağrı"})");
  auto yanit = istemci.gonder(istek);

  EXPECT_TRUE(yanit.basarili()) << yanit.hata;
  EXPECT_EQ(yanit.durum, 201);
  EXPECT_EQ(yanit.govde, R"({"tamam":true})");
  EXPECT_EQ(yanit.basliklar["x-istek-kimligi"], "abc");
  EXPECT_EQ(yanit.basliklar["content-type"], "application/json");
  EXPECT_EQ(yanit.basliklar["set-cookie"], "a=1, b=2");

  auto gelenler = sunucu.istekler();
  ASSERT_EQ(gelenler.size(), 1u);
  const auto& g = gelenler[0];
  EXPECT_EQ(g.yontem, "POST");
  EXPECT_EQ(g.yol, "/api/kayit?dil=tr");
  EXPECT_EQ(g.govde, R"({"ad":"Çağrı"})");
  EXPECT_EQ(g.basliklar.at("content-type"), "application/json");
  EXPECT_EQ(g.basliklar.at("authorization"), "Bearer gizli");
  EXPECT_EQ(g.basliklar.at("accept"), "application/json");
  EXPECT_EQ(g.basliklar.count("expect"), 0u);
}

TEST(HttpIstemci, EveryMethodArrivesAsSent) {
  SahteHttp sunucu;
  struct Durum {
    std::string yontem;
    std::string govde;
  };
  const std::vector<Durum> tablo = {
      {"GET", ""}, {"POST", ""}, {"PUT", "p"}, {"PATCH", "q"}, {"DELETE", ""}, {"DELETE", "d"}, {"HEAD", ""}};
  HttpIstemci istemci;
  for (const auto& d : tablo) {
    sahte::Yanit cevap;
    cevap.govde = "yanit-" + d.yontem;
    sunucu.yanitla(d.yontem, "/x", cevap);
    auto istek = istek_yap(d.yontem, sunucu.taban() + "/x");
    istek.govde = d.govde;
    auto yanit = istemci.gonder(istek);
    EXPECT_TRUE(yanit.basarili()) << d.yontem << ": " << yanit.hata;
    EXPECT_EQ(yanit.govde, d.yontem == "HEAD" ? "" : "yanit-" + d.yontem);
    auto son = sunucu.istekler().back();
    EXPECT_EQ(son.yontem, d.yontem);
    EXPECT_EQ(son.govde, d.govde) << d.yontem;
    // A body the caller did not label must not be labelled a form.
    EXPECT_EQ(son.basliklar.count("content-type"), 0u) << d.yontem;
  }
}

TEST(HttpIstemci, HttpErrorStatusIsAnAnswerNotAFailure) {
  SahteHttp sunucu;
  HttpIstemci istemci;
  auto yanit = istemci.gonder(istek_yap("GET", sunucu.taban() + "/yok"));
  EXPECT_TRUE(yanit.hata.empty());
  EXPECT_EQ(yanit.durum, 404);
  EXPECT_FALSE(yanit.basarili());
  EXPECT_FALSE(yanit.govde.empty());
}

TEST(HttpIstemci, BasicAuthHeader) {
  SahteHttp sunucu;
  sunucu.yanitla("POST", "/token", sahte::Yanit{});
  HttpIstemci istemci;
  auto istek = istek_yap("POST", sunucu.taban() + "/token");
  istek.temel_kimlik = std::pair<std::string, std::string>{"kimlik", "gizli şifre"};
  json_govde(istek, R"({"grant_type":"client_credentials"})");
  ASSERT_TRUE(istemci.gonder(istek).basarili());
  EXPECT_EQ(sunucu.istekler().at(0).basliklar.at("authorization"), "Basic a2ltbGlrOmdpemxpIMWfaWZyZQ==");
}

TEST(HttpIstemci, TimeOutThenTheClientStillWorks) {
  SahteHttp sunucu;
  sahte::Yanit yavas;
  yavas.gecikme = 3s;
  sunucu.yanitla("GET", "/yavas", yavas);
  sunucu.yanitla("GET", "/hizli", sahte::Yanit{});
  HttpIstemci istemci;

  auto once = std::chrono::steady_clock::now();
  auto yanit = istemci.gonder(istek_yap("GET", sunucu.taban() + "/yavas", 300ms));
  auto gecen = std::chrono::steady_clock::now() - once;
  EXPECT_TRUE(yanit.zaman_asimi);
  EXPECT_FALSE(yanit.hata.empty());
  EXPECT_EQ(yanit.durum, 0);
  EXPECT_FALSE(yanit.basarili());
  EXPECT_GE(gecen, 250ms);
  EXPECT_LT(gecen, 2s);

  EXPECT_TRUE(istemci.gonder(istek_yap("GET", sunucu.taban() + "/hizli")).basarili());
}

TEST(HttpIstemci, TransportFailuresComeBackAsErrors) {
  std::string kapali;
  {
    SahteHttp gecici;
    kapali = gecici.taban() + "/";
  }
  SahteHttp sunucu;
  sahte::Yanit kes;
  kes.baglantiyi_kes = true;
  sunucu.yanitla("GET", "/kes", kes);

  HttpIstemci istemci;
  for (const auto& url : {kapali, sunucu.taban() + "/kes", std::string("ftp://127.0.0.1/x"),
                          std::string("bu bir adres değil")}) {
    auto yanit = istemci.gonder(istek_yap("GET", url));
    EXPECT_FALSE(yanit.hata.empty()) << url;
    EXPECT_FALSE(yanit.zaman_asimi) << url;
    EXPECT_EQ(yanit.durum, 0) << url;
    EXPECT_FALSE(yanit.basarili()) << url;
  }
  // What a person can act on is said in Turkish, with the host.
  const std::string host = kapali.substr(7, kapali.size() - 8);
  EXPECT_EQ(istemci.gonder(istek_yap("GET", kapali)).hata,
            "bağlanılamadı (" + host + "): bağlantı reddedildi ya da ağa ulaşılamıyor");
}

// Outside text in a header must not be able to add headers or split the request.
TEST(HttpIstemci, RejectsBadRequestsWithoutSending) {
  SahteHttp sunucu;
  HttpIstemci istemci;
  auto enjeksiyon = istek_yap("GET", sunucu.taban() + "/");
  enjeksiyon.basliklar = {{"X-Ara", "a\r\nX-Sahte: 1"}};
  auto ad_hatali = istek_yap("GET", sunucu.taban() + "/");
  ad_hatali.basliklar = {{"X-A: b", "c"}};
  for (const auto& istek : {enjeksiyon, ad_hatali, istek_yap("TRACE", sunucu.taban() + "/")}) {
    auto yanit = istemci.gonder(istek);
    EXPECT_FALSE(yanit.hata.empty());
    EXPECT_EQ(yanit.durum, 0);
  }
  EXPECT_TRUE(sunucu.istekler().empty());
}

TEST(HttpIstemci, SequentialRequestsReuseOneConnection) {
  SahteHttp sunucu;
  sunucu.yanitla("GET", "/a", sahte::Yanit{});
  sunucu.yanitla("POST", "/b", sahte::Yanit{});
  HttpIstemci istemci;
  for (int i = 0; i < 6; ++i) {
    auto istek = istek_yap(i % 2 ? "POST" : "GET", sunucu.taban() + (i % 2 ? "/b" : "/a"));
    if (i % 2) json_govde(istek, "{}");
    ASSERT_TRUE(istemci.gonder(istek).basarili()) << i;
  }
  EXPECT_EQ(sunucu.istekler().size(), 6u);
  EXPECT_EQ(sunucu.baglanti_sayisi(), 1u);
}

TEST(HttpIstemci, ManyThreadsAtOnce) {
  SahteHttp sunucu;
  sunucu.yanitla("POST", "/yanki", [](const sahte::Istek& i) {
    sahte::Yanit y;
    y.govde = i.govde;
    y.gecikme = 30ms;  // keeps the requests overlapping
    return y;
  });
  HttpIstemci istemci;
  constexpr int kIsci = 8, kTekrar = 5;
  std::atomic<int> dogru{0};
  std::vector<std::thread> isciler;
  for (int i = 0; i < kIsci; ++i) {
    isciler.emplace_back([&, i] {
      for (int t = 0; t < kTekrar; ++t) {
        auto istek = istek_yap("POST", sunucu.taban() + "/yanki");
        std::string govde = std::to_string(i) + "-" + std::to_string(t);
        json_govde(istek, govde);
        auto yanit = istemci.gonder(istek);
        if (yanit.basarili() && yanit.govde == govde) ++dogru;
      }
    });
  }
  for (auto& t : isciler) t.join();
  EXPECT_EQ(dogru.load(), kIsci * kTekrar);
  EXPECT_LE(sunucu.baglanti_sayisi(), static_cast<std::size_t>(kIsci));
}

// An answer longer than the caller's cap is an error, not a body held in memory; up to the cap
// it arrives whole. Sockets libcurl opened are close-on-exec.
TEST(HttpIstemci, BodyIsCappedAndSocketsStayOutOfChildren) {
  SahteHttp sunucu;
  sunucu.yanitla("GET", "/buyuk", sahte::yanit(200, std::string(300000, 'x')));
  HttpIstemci istemci;
  struct Durum {
    std::size_t sinir;
    bool gecer;
  };
  for (const Durum& d : std::vector<Durum>{{299999, false}, {1000, false}, {300000, true}}) {
    auto istek = istek_yap("GET", sunucu.taban() + "/buyuk");
    istek.azami_govde = d.sinir;
    auto yanit = istemci.gonder(istek);
    EXPECT_EQ(yanit.basarili(), d.gecer) << d.sinir << ": " << yanit.hata;
    if (d.gecer) {
      EXPECT_EQ(yanit.govde.size(), 300000u);
    } else {
      EXPECT_NE(yanit.hata.find("yanıt çok büyük"), std::string::npos) << yanit.hata;
      EXPECT_TRUE(yanit.govde.empty());
    }
  }
  // The kept-alive connection of the last request is still open here: find the client's end
  // (its peer is the fake's port; the fake's own sockets are not ours to judge).
  int istemci_soketi = 0, exec_kapali_soket = 0;
  for (const auto& g : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(g.path().filename().string());
    sockaddr_in karsi{};
    socklen_t boy = sizeof karsi;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&karsi), &boy) != 0 || karsi.sin_family != AF_INET ||
        ntohs(karsi.sin_port) != sunucu.port()) {
      continue;
    }
    ++istemci_soketi;
    if (::fcntl(fd, F_GETFD) & FD_CLOEXEC) ++exec_kapali_soket;
  }
  EXPECT_GT(istemci_soketi, 0);
  EXPECT_EQ(exec_kapali_soket, istemci_soketi);
}

// The fake answers a quick request while a delayed one on another connection is still waiting.
TEST(SahteHttp, DelayedAnswerDoesNotHoldUpOthers) {
  SahteHttp sunucu;
  sahte::Yanit yavas;
  yavas.gecikme = 1500ms;
  sunucu.yanitla("GET", "/yavas", yavas);
  sunucu.yanitla("GET", "/hizli", sahte::Yanit{});
  sunucu.yanitla("GET", "/hizli", [](const sahte::Istek&) {  // the later registration wins
    sahte::Yanit y;
    y.govde = "ikinci";
    return y;
  });
  HttpIstemci istemci;
  std::optional<HttpYanit> yavas_yanit;
  std::thread arka([&] { yavas_yanit = istemci.gonder(istek_yap("GET", sunucu.taban() + "/yavas")); });
  for (int i = 0; i < 400 && sunucu.istekler().empty(); ++i) std::this_thread::sleep_for(5ms);

  auto once = std::chrono::steady_clock::now();
  auto hizli = istemci.gonder(istek_yap("GET", sunucu.taban() + "/hizli?x=1"));
  EXPECT_LT(std::chrono::steady_clock::now() - once, 1s);
  EXPECT_EQ(hizli.govde, "ikinci");
  arka.join();
  EXPECT_TRUE(yavas_yanit && yavas_yanit->basarili());
  EXPECT_EQ(sunucu.baglanti_sayisi(), 2u);
}

}  // namespace
}  // namespace ostrevo
