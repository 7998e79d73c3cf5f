// The desktop module's parts, each made for one X display (a DISPLAY value) and null when that
// display cannot be reached, or, in a Wayland session, for the desktop portal and null when it does
// not offer them. The module's entry hands them to the program; tests use them directly.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app/masaustu/kisayol.h"
#include "app/platform/denetim.h"
#include "app/platform/ekran.h"
#include "app/uygulama/arayuz.h"

namespace spdlog {
class logger;
}

namespace ostrevo::masaustu_modulu {

// The tray: null with a Turkish reason when GTK cannot open the display.
std::unique_ptr<uygulama::Arayuz> gtk_arayuzu(const std::string& uygulama_adi, const std::filesystem::path& simge,
                                              spdlog::logger& gunluk, std::string& neden);

std::shared_ptr<platform::EkranYakalayici> x11_yakalayici(const std::string& ekran);
std::shared_ptr<platform::Pencereler> x11_pencereleri(const std::string& ekran);
std::shared_ptr<masaustu::Kanca> x11_kancasi(const std::string& ekran);

std::shared_ptr<platform::EkranYakalayici> portal_yakalayici();
std::shared_ptr<masaustu::Kanca> portal_kancasi();
// Whether the session bus's desktop portal offers `arayuz` now.
bool portal_sunar(const char* arayuz);

}  // namespace ostrevo::masaustu_modulu
