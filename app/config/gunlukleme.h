// Logging set-up of a run: console on stderr, then (as one guarded step) the rotating file
// logs/ostrevo.log in the data directory. Loads the settings, so a settings error surfaces here.
#pragma once

#include <spdlog/sinks/sink.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace ostrevo {

// Throws AyarHatasi (app/config/ayarlar.h) when the settings cannot be loaded.
void gunlukleme_kur(bool ayrintili);

// Writes one error line to logs/ostrevo.log even when the run never set logging up (the settings
// could not be read): a program started from a menu has nowhere else the user could look later.
// Silent when the file cannot be written.
void dosyaya_hata_yaz(const std::string& kaynak, const std::string& metin);

// The logs folder, created when missing, the user's alone (0700; wider rights are narrowed).
void gunluk_klasoru_hazirla(const std::filesystem::path& klasor);

// A size-rotating file sink that keeps `yedek` older files named ".1" (newest) to ".N". The files
// are the user's alone (0600): wider rights left on any of them are narrowed here.
spdlog::sink_ptr donen_dosya_hedefi(const std::filesystem::path& yol, std::size_t en_fazla, int yedek);

}  // namespace ostrevo
