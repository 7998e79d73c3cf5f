// Named loggers ("run", "config", "core.oturum", …) that all write through the same sinks with
// the project's line format: "HH:MM:SS LEVEL__ LOGGER____________ message".
#pragma once

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>
#include <memory>
#include <string>
#include <vector>

namespace ostrevo {

// The logger of that name, created on first use with the current sinks and level.
spdlog::logger& log(const std::string& ad);

// Replaces the sinks and the level of every logger, present and future. Each sink gets the
// project's formatter.
void gunluk_hedefleri(std::vector<spdlog::sink_ptr> hedefler, spdlog::level::level_enum seviye);

// The project's formatter (used for every sink; exposed for tests).
std::unique_ptr<spdlog::formatter> gunluk_bicimi();

}  // namespace ostrevo
