# ostrevo_modul(name [ALT folder] deps...): every .cpp directly in app/<name> becomes the static
# library ostrevo_<name>; with ALT, also the .cpp (and on Apple .mm) files of app/<name>/<folder>.
# Files are globbed so adding one needs no edit here.
set(OSTREVO_MODULLER "")

# ostrevo_pch(target donor header): with OSTREVO_PCH, one precompiled header per set of compile
# flags, built for the donor target and reused by every later target of that set, whose definitions
# are a superset of the donor's (the program's libraries reuse ortak's, the tests the fakes').
function(ostrevo_pch hedef bagisci baslik)
  if(NOT OSTREVO_PCH)
    return()
  endif()
  target_compile_options(${hedef} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  if(hedef STREQUAL bagisci)
    target_precompile_headers(${hedef} PRIVATE ${baslik})
  else()
    target_precompile_headers(${hedef} REUSE_FROM ${bagisci})
  endif()
endfunction()

# ostrevo_guclendir(target): the program's own code calls the fortified forms of the C library's
# checked functions. They need an optimised build (the tests' -O0 would only warn), and the sanitizer
# and fuzz trees check the same calls themselves.
function(ostrevo_guclendir hedef)
  if(NOT OSTREVO_SANITIZE AND NOT OSTREVO_FUZZ)
    target_compile_options(${hedef} PRIVATE
      $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
  endif()
endfunction()

function(ostrevo_modul ad)
  cmake_parse_arguments(PARSE_ARGV 1 sec "" "ALT" "")
  set(desenler ${CMAKE_SOURCE_DIR}/app/${ad}/*.cpp)
  if(sec_ALT)
    list(APPEND desenler ${CMAKE_SOURCE_DIR}/app/${ad}/${sec_ALT}/*.cpp)
    if(APPLE)
      list(APPEND desenler ${CMAKE_SOURCE_DIR}/app/${ad}/${sec_ALT}/*.mm)
    endif()
  endif()
  set(bagimliliklar ${sec_UNPARSED_ARGUMENTS})
  file(GLOB kaynaklar CONFIGURE_DEPENDS ${desenler})
  if(kaynaklar)
    add_library(ostrevo_${ad} STATIC ${kaynaklar})
  else()
    add_library(ostrevo_${ad} INTERFACE)
  endif()
  get_target_property(tur ostrevo_${ad} TYPE)
  if(tur STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(ostrevo_${ad} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(ostrevo_${ad} INTERFACE ${bagimliliklar})
  else()
    target_include_directories(ostrevo_${ad} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(ostrevo_${ad} PUBLIC ${bagimliliklar})
    ostrevo_pch(ostrevo_${ad} ostrevo_ortak ${CMAKE_SOURCE_DIR}/cmake/pch.h)
    ostrevo_guclendir(ostrevo_${ad})
  endif()
  set(OSTREVO_MODULLER ${OSTREVO_MODULLER} ostrevo_${ad} PARENT_SCOPE)
endfunction()

# ostrevo_test(name libs...): every .cpp in tests/unit/<name> becomes one GoogleTest binary. Its
# tests are listed when ctest runs rather than after every link, so a one-file change relinks fast.
function(ostrevo_test ad)
  file(GLOB kaynaklar CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ad}/*.cpp)
  if(NOT kaynaklar)
    return()
  endif()
  add_executable(test_${ad} ${kaynaklar})
  target_link_libraries(test_${ad} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  ostrevo_pch(test_${ad} ostrevo_fakes "")
  gtest_discover_tests(test_${ad} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 ${OSTREVO_TEST_OZELLIKLERI})
endfunction()

# ostrevo_yollar(files...): the few sources that need the tree's absolute paths get them as
# definitions of their own. On a whole target they would make every file's compiler-cache key
# depend on where the clone lives, so a second clone of the same commit would rebuild everything.
function(ostrevo_yollar)
  set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_DEFINITIONS
    OSTREVO_TEST_VERI_DIZIN="${CMAKE_SOURCE_DIR}/tests/data"
    OSTREVO_IKILI="$<TARGET_FILE:ostrevo>")
endfunction()

# ostrevo_acilan_kitaplik(name PKG out): for a library the program opens at run time instead of
# linking, found through pkg-config's PKG_LIBRARY_DIRS: its SONAME in <out>, and its real file in
# OSTREVO_ACILAN_KITAPLIKLAR, so the package can depend on what provides it.
function(ostrevo_acilan_kitaplik ad paket cikti)
  find_library(yol_${ad} NAMES ${ad} HINTS ${${paket}_LIBRARY_DIRS} REQUIRED)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${yol_${ad}} OUTPUT_VARIABLE basliklar RESULT_VARIABLE sonuc)
  string(REGEX MATCH "SONAME +([^ \n]+)" eslesme "${basliklar}")
  if(NOT sonuc EQUAL 0 OR NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "${yol_${ad}} kitaplığının SONAME'i okunamadı")
  endif()
  set(${cikti} ${CMAKE_MATCH_1} PARENT_SCOPE)
  get_filename_component(gercek ${yol_${ad}} REALPATH)
  set_property(GLOBAL APPEND PROPERTY OSTREVO_ACILAN_KITAPLIKLAR ${gercek})
endfunction()
