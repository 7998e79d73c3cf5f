// The console's log lines when the journal reads standard error (a systemd service): the journal
// stamps the time itself and reads the priority from a "<N>" prefix.
#pragma once

#include <spdlog/formatter.h>
#include <spdlog/sinks/sink.h>

#include <memory>

namespace ostrevo {

// The console's sink: standard error, in the journal's form ("<6>run … message", no time) when
// the journal reads it, else in the project's.
spdlog::sink_ptr konsol_hedefi();
// Whether `journal_stream` (JOURNAL_STREAM: "device:inode") names the file open at `fd`.
bool gunluge_bagli(const char* journal_stream, int fd);
// The journal's line form.
std::unique_ptr<spdlog::formatter> gunluk_akisi_bicimi();

}  // namespace ostrevo
