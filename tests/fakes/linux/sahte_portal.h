// The XDG desktop portal as far as the program uses it, on the session bus of the test (see
// OzelVeriyolu): org.freedesktop.portal.Desktop with Screenshot and GlobalShortcuts, each offered
// or not. It serves its own connection on a thread of its own.
#pragma once

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace ostrevo::sahte {

// A private session bus for the process's lifetime of this object: DBUS_SESSION_BUS_ADDRESS points
// at it meanwhile.
class OzelVeriyolu {
 public:
  // Null when dbus-daemon is not installed.
  static std::unique_ptr<OzelVeriyolu> ac();
  OzelVeriyolu();
  ~OzelVeriyolu();
  OzelVeriyolu(const OzelVeriyolu&) = delete;
  OzelVeriyolu& operator=(const OzelVeriyolu&) = delete;

 private:
  GTestDBus* veriyolu_;
};

// A PNG whose left half is red and right half blue, as a screenshot the portal wrote, and its URI.
std::string png_yaz(const std::string& yol, int genislik, int yukseklik);

class SahtePortal {
 public:
  struct Sunulan {
    bool ekran = true;
    bool kisayol = true;
  };
  // How Screenshot answers: the Response code and the uri (made when the request comes, so a
  // test can write the file then); kod nullopt: it never answers.
  struct EkranYaniti {
    std::optional<guint32> kod = 0;
    std::function<std::string()> uri;
    // The answer (and the uri's making) comes this long after the call.
    std::chrono::milliseconds gecikme{0};
  };

  explicit SahtePortal(Sunulan sunulan);
  ~SahtePortal();
  SahtePortal(const SahtePortal&) = delete;
  SahtePortal& operator=(const SahtePortal&) = delete;

  // The bus name is ours (false: it could not be taken).
  bool hazir() const { return ad_alindi_; }

  void ekran_yaniti(EkranYaniti y);
  // The options of the last Screenshot call ("interactive" as the client sent it), and how many.
  int ekran_istekleri() const;
  std::optional<bool> son_etkilesimli() const;

  // BindShortcuts answers with this code; nullopt: never (the user still deciding).
  void baglama_kodu(std::optional<guint32> kod);
  // What BindShortcuts got: the shortcut's id and preferred trigger; empty before.
  std::string bagli_kimlik() const;
  std::string bagli_tetik() const;
  // The session's Close was called.
  bool oturum_kapandi() const;
  // The desktop saw the shortcut pressed: Activated on the bound session.
  void bas();

 private:
  static void cagri(GDBusConnection* b, const gchar* gonderen, const gchar* yol, const gchar* arayuz,
                    const gchar* yontem, GVariant* argumanlar, GDBusMethodInvocation* cagri, gpointer veri);
  static GVariant* ozellik(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                           gpointer);
  void ekran_cagrisi(const gchar* gonderen, GVariant* argumanlar, GDBusMethodInvocation* cagri);
  void kisayol_cagrisi(const gchar* gonderen, const gchar* yontem, GVariant* argumanlar, GDBusMethodInvocation* cagri);
  static std::string istek_yolu(const gchar* gonderen, GVariant* secenekler, const char* anahtar, const char* tur);
  void yanitla(const gchar* gonderen, const std::string& yol, guint32 kod, GVariant* sonuclar);

  Sunulan sunulan_;
  GMainContext* baglam_ = nullptr;
  GDBusConnection* baglanti_ = nullptr;
  std::thread is_;
  std::atomic<bool> bitti_{false};
  std::atomic<bool> ad_alindi_{false};

  mutable std::mutex kilit_;
  std::condition_variable degisti_;
  EkranYaniti ekran_yaniti_;
  int ekran_istekleri_ = 0;
  std::optional<bool> son_etkilesimli_;
  std::optional<guint32> baglama_kodu_ = 0;
  std::string oturum_, bagli_kimlik_, bagli_tetik_;
  bool oturum_kapandi_ = false;
};

}  // namespace ostrevo::sahte
