// Wake-word recognition on Linux: a local speech-to-text program named by the setting
// `uyandirma_tanima_komutu`, run on each chunk's WAV file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/config/ayarlar.h"
#include "app/masaustu/uyandirma.h"

namespace ostrevo::masaustu {

// The setting as an argument list: a JSON list of texts, or a text (an environment override)
// split at white space. Anything else, or a list with a non-text item, is no command.
std::vector<std::string> tanima_komutu(const Ayarlar& ayarlar);

// Runs the command without a shell, "{wav}" in any argument replaced by the file's path (the path
// is appended as the last argument when no argument has the placeholder), and takes its standard
// output as the text. The limit is TANIMA_SANIYE; a time-out, a non-zero exit or output that is not
// UTF-8 gives no text. Status: 3 when the program is there, 0 without a command, 2 when the
// program is not found.
std::shared_ptr<Tanici> komut_tanici(std::vector<std::string> komut, OrtamOku ortam);

}  // namespace ostrevo::masaustu
