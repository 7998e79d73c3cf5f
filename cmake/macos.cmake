# The Mac build: included before project(), since the deployment target and the architecture must
# be known before the compiler is checked, and Homebrew's folders before any find_package.

# The oldest macOS the bundle declares (LSMinimumSystemVersion, paket/info_plist; the macOS check
# compares the two). Without a target the SDK's own version is it, and there CGDisplayCreateImage
# is gone.
set(OSTREVO_MACOS_EN_ESKI "12.0")
if(NOT (CMAKE_HOST_APPLE OR CMAKE_SYSTEM_NAME STREQUAL "Darwin"))
  return()
endif()
set(CMAKE_OSX_DEPLOYMENT_TARGET "${OSTREVO_MACOS_EN_ESKI}" CACHE STRING "En eski desteklenen macOS sürümü")

# Homebrew: HOMEBREW_PREFIX from `brew shellenv`, else where `brew` is, else its two default places.
set(brew_onek "$ENV{HOMEBREW_PREFIX}")
if(NOT brew_onek)
  find_program(BREW_PROGRAMI brew PATHS /opt/homebrew/bin /usr/local/bin)
  if(BREW_PROGRAMI)
    execute_process(COMMAND "${BREW_PROGRAMI}" --prefix OUTPUT_VARIABLE brew_onek
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
if(NOT brew_onek)
  return()
endif()

# Homebrew builds each library for its own architecture only (arm64 under /opt/homebrew, x86_64
# under /usr/local); the program is built for the same, also when cmake itself runs under Rosetta.
if(NOT CMAKE_OSX_ARCHITECTURES)
  if(brew_onek STREQUAL "/opt/homebrew")
    set(mimari arm64)
  else()
    set(mimari x86_64)
  endif()
  set(CMAKE_OSX_ARCHITECTURES "${mimari}" CACHE STRING "Derlenen mimari (Homebrew'unki)")
endif()

# Keg-only formulae are not linked into the prefix: their own folders are searched first, so a
# Homebrew ICU, OpenSSL or libjpeg-turbo wins over an older copy the system may have.
file(GLOB brew_ficiler LIST_DIRECTORIES true
     "${brew_onek}/opt/icu4c" "${brew_onek}/opt/icu4c@*" "${brew_onek}/opt/openssl@3" "${brew_onek}/opt/jpeg-turbo"
     "${brew_onek}/opt/sqlite" "${brew_onek}/opt/curl")
list(APPEND CMAKE_PREFIX_PATH ${brew_ficiler} "${brew_onek}")
list(REMOVE_DUPLICATES CMAKE_PREFIX_PATH)
