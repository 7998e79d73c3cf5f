# The desktop module (Linux): the tray with GTK, the indicator and notifications, the X11
# facilities and the desktop portal's (GDBus), in libostrevo-masaustu.so, which desktop mode loads at run time from beside the
# program or from <libdir>/ostrevo. The program links none of these libraries.
find_package(X11 REQUIRED)
if(NOT X11_Xrandr_FOUND)
  message(FATAL_ERROR "XRandR geliştirme dosyaları yok (Debian: libxrandr-dev; scripts/kur.sh kurar)")
endif()
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(GOSTERGE REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(BILDIRIM REQUIRED IMPORTED_TARGET libnotify)

# The parts, also linked directly by the tests that drive them. Only our headers are used, never
# our libraries: the module gets what it needs from the program through its table. Hidden
# visibility leaves the entry as the module's only exported symbol.
file(GLOB parcalar CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/app/masaustu_modulu/*.cpp)
list(REMOVE_ITEM parcalar ${CMAKE_SOURCE_DIR}/app/masaustu_modulu/giris.cpp)
add_library(ostrevo_masaustu_parcalari STATIC ${parcalar})
target_include_directories(ostrevo_masaustu_parcalari PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(ostrevo_masaustu_parcalari PUBLIC nlohmann_json::nlohmann_json spdlog::spdlog X11::X11 X11::Xrandr
  PkgConfig::GTK3 PkgConfig::GOSTERGE PkgConfig::BILDIRIM)
ostrevo_guclendir(ostrevo_masaustu_parcalari)
set_target_properties(ostrevo_masaustu_parcalari PROPERTIES POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

add_library(ostrevo_masaustu_modulu MODULE app/masaustu_modulu/giris.cpp)
target_link_libraries(ostrevo_masaustu_modulu PRIVATE ostrevo_masaustu_parcalari)
ostrevo_guclendir(ostrevo_masaustu_modulu)
set_target_properties(ostrevo_masaustu_modulu PROPERTIES OUTPUT_NAME ostrevo-masaustu
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR} CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
# A reference to anything outside its libraries fails the link, not a user's desktop start. The
# sanitizer runtime is the program's, so those builds leave it open.
if(NOT OSTREVO_SANITIZE AND NOT OSTREVO_FUZZ)
  target_link_options(ostrevo_masaustu_modulu PRIVATE LINKER:-z,defs)
endif()
# Desktop mode is the default: a built program can run it.
add_dependencies(ostrevo ostrevo_masaustu_modulu)

# A private library's folder: below the multiarch folder where the system has one, as Debian
# installs to with the /usr prefix. In <prefix>/lib/ostrevo the Debian package would also get
# ldconfig calls from CPack, for a library that no other program links.
set(modul_klasoru ${CMAKE_INSTALL_LIBDIR}/ostrevo)
if(CMAKE_LIBRARY_ARCHITECTURE AND CMAKE_INSTALL_LIBDIR STREQUAL "lib")
  set(modul_klasoru lib/${CMAKE_LIBRARY_ARCHITECTURE}/ostrevo)
endif()
set_property(SOURCE app/platform/linux/masaustu_modulu.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  OSTREVO_MODUL_DIZINI="${modul_klasoru}")

# The component "masaustu": the module, and the desktop entry and icon in the XDG places that the
# menu and the start-at-login entry use.
install(TARGETS ostrevo_masaustu_modulu LIBRARY DESTINATION ${modul_klasoru} COMPONENT masaustu)
install(FILES paket/ostrevo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT masaustu)
foreach(boyut 192 512)
  install(FILES app/web/ikon-${boyut}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${boyut}x${boyut}/apps RENAME ostrevo.png
          COMPONENT masaustu)
endforeach()
