// Desktop mode that cannot start: the reason where the user looks. Started from the application
// menu or at login there is no terminal, so standard error alone would say nothing.
#pragma once

#include <string>

#include "app/config/ayarlar.h"

namespace ostrevo::uygulama {

// How the reason was shown besides standard error and the log file.
enum class Gosterim { pencere, bildirim, hicbiri };

// Shows `neden` in a dialog (zenity or kdialog in a graphical session; a dialog through osascript
// on a Mac), else as a notification (notify-send), and waits for the dialog to be closed.
Gosterim acilis_hatasini_goster(const std::string& neden, const OrtamOku& ortam);

// Standard error, the log file and the dialog; returns the exit status 1.
int acilis_hatasi(const std::string& neden);

}  // namespace ostrevo::uygulama
