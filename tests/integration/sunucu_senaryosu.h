// The real program in server mode (`ostrevo --sunucu`) as a child process, against a local Gemini
// fake whose live path answers and whose REST calls (distillation, summaries, embeddings) hang,
// and a local memory server; phones on loopback. Shared by the shutdown integration test and the
// shutdown harness (bench/kapanis.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ortak/json.h"

namespace ostrevo::test {

using Sure = std::chrono::duration<double>;

class SunucuSenaryosu {
 public:
  // ikili: the program to run. A fresh data folder is made for it. rest_beklet: the model's REST
  // calls hang (else they are refused at once, so closing steps end quickly).
  explicit SunucuSenaryosu(std::string ikili, bool rest_beklet = true);
  // Kills the child if it still runs, hangs up the phones, stops the fakes, removes the folder.
  ~SunucuSenaryosu();
  SunucuSenaryosu(const SunucuSenaryosu&) = delete;
  SunucuSenaryosu& operator=(const SunucuSenaryosu&) = delete;

  // Starts the program and waits until its phone server listens; throws if it does not. Can start
  // it again in the same data folder once it has exited. ek_ortam: more NAME=value entries.
  void baslat(std::vector<std::string> ek_ortam = {});

  // Connects a phone that sends a little audio and waits for the assistant's first audio; returns
  // how long that took from the connection attempt (nullopt if nothing came within `sure`). The
  // phone goes on reading until the server closes it. Its session holds a transcript long enough
  // to be distilled.
  std::optional<Sure> telefon_bagla(std::chrono::milliseconds sure = std::chrono::seconds(10));
  std::size_t telefon_sayisi() const;
  // The phone hangs up with a normal closing handshake; its session ends.
  void telefonu_kapat(std::size_t i);

  void sinyal(int s);
  bool calisiyor();
  // Waits for the program to exit: its status (-signal when killed), nullopt if still running.
  std::optional<int> bitisi_bekle(std::chrono::milliseconds sure);

  std::size_t kayit_sayisi() const;     // archive records written so far
  std::vector<Json> kayitlar() const;   // the archive's records, parsed
  const std::filesystem::path& veri_dizini() const;
  std::size_t rest_istekleri() const;   // REST calls that reached the hanging model service
  std::string gunluk() const;           // what the program wrote to its error stream
  std::size_t gunlukte_say(const std::string& parca) const;

 private:
  struct Ic;
  std::unique_ptr<Ic> ic_;
};

}  // namespace ostrevo::test
