# The manual page and the bash completion, made by belge/uret.py from the program's own --help and
# from belge/ayarlar.tsv, so neither can say other than the program; and the Debian changelog. All
# are installed with the program (the default component), as are the user service and the example
# settings file. Each Debian package carries the copyright file and the changelog in its own folder.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(belge ${CMAKE_BINARY_DIR}/belge)
file(MAKE_DIRECTORY ${belge}/man1)
configure_file(${CMAKE_SOURCE_DIR}/paket/changelog.in ${belge}/changelog.Debian @ONLY)
set(uret ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/belge/uret.py)
add_custom_command(
  OUTPUT ${belge}/yardim.txt ${belge}/man1/ostrevo.1 ${belge}/ostrevo.1.gz ${belge}/ostrevo.bash
         ${belge}/changelog.Debian.gz
  COMMAND sh -c "\"$1\" --help > \"$2\"" sh $<TARGET_FILE:ostrevo> ${belge}/yardim.txt
  COMMAND ${uret} man ${belge}/yardim.txt ${PROJECT_VERSION} ${CMAKE_SOURCE_DIR}/belge/ostrevo.1.in
          ${belge}/man1/ostrevo.1
  COMMAND ${uret} tamamlama ${belge}/yardim.txt ${belge}/ostrevo.bash
  COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${belge}/man1/ostrevo.1 ${belge}/ostrevo.1.gz
  COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${belge}/changelog.Debian ${belge}/changelog.Debian.gz
  DEPENDS ostrevo ${CMAKE_SOURCE_DIR}/belge/uret.py ${CMAKE_SOURCE_DIR}/belge/ayarlar.tsv
          ${CMAKE_SOURCE_DIR}/belge/ostrevo.1.in ${belge}/changelog.Debian
  VERBATIM)
add_custom_target(ostrevo_belgeler ALL DEPENDS ${belge}/ostrevo.1.gz ${belge}/ostrevo.bash ${belge}/changelog.Debian.gz)

install(FILES ${belge}/ostrevo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${belge}/ostrevo.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ostrevo)
# User units live below the prefix's lib, whatever the libdir (/usr/lib/systemd/user).
install(FILES paket/ostrevo-sunucu.service DESTINATION lib/systemd/user)
install(FILES belge/ayarlar.ornek.json DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ostrevo/examples RENAME ayarlar.json)
foreach(bilesen Unspecified masaustu)
  set(paket ostrevo)
  if(bilesen STREQUAL masaustu)
    set(paket ostrevo-masaustu)
  endif()
  install(FILES paket/copyright ${belge}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${paket}
          COMPONENT ${bilesen})
endforeach()
# What lintian cannot know (each file says why): that this is no upload to Debian's archive, and
# that the desktop entry's command is in ostrevo, which ostrevo-masaustu depends on.
install(FILES paket/ostrevo.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME ostrevo)
install(FILES paket/ostrevo-masaustu.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME ostrevo-masaustu COMPONENT masaustu)
