# ostrevo_modul(name [ALT folder] deps...): every .cpp directly in app/<name> becomes the static
# library ostrevo_<name>; with ALT, also the .cpp (and on Apple .mm) files of app/<name>/<folder>.
# Files are globbed so adding one needs no edit here.
set(OSTREVO_MODULLER "")

# ostrevo_pch(target): the one precompiled header, built for the first library (ortak) and reused by
# every later target, whose definitions are a superset of ortak's. Without a timestamp in it, the
# header's bytes depend only on its inputs, so the compiler cache can hit in another clone.
function(ostrevo_pch hedef)
  target_compile_options(${hedef} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  if(TARGET ostrevo_ortak AND NOT hedef STREQUAL "ostrevo_ortak")
    target_precompile_headers(${hedef} REUSE_FROM ostrevo_ortak)
  else()
    target_precompile_headers(${hedef} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch.h)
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
    if(OSTREVO_PCH)
      ostrevo_pch(ostrevo_${ad})
    endif()
  endif()
  set(OSTREVO_MODULLER ${OSTREVO_MODULLER} ostrevo_${ad} PARENT_SCOPE)
endfunction()

# ostrevo_test(name libs...): every .cpp in tests/unit/<name> becomes one GoogleTest binary.
function(ostrevo_test ad)
  file(GLOB kaynaklar CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ad}/*.cpp)
  if(NOT kaynaklar)
    return()
  endif()
  add_executable(test_${ad} ${kaynaklar})
  target_link_libraries(test_${ad} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(test_${ad} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 ${OSTREVO_TEST_OZELLIKLERI})
endfunction()

# ostrevo_yollar(files...): the few sources that need the tree's absolute paths get them as
# definitions of their own. On a whole target they would make every file's compiler-cache key
# depend on where the clone lives, so a second clone of the same commit would rebuild everything.
function(ostrevo_yollar)
  set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_DEFINITIONS
    OSTREVO_KAYNAK_DIZIN="${CMAKE_SOURCE_DIR}"
    OSTREVO_TEST_VERI_DIZIN="${CMAKE_SOURCE_DIR}/tests/data"
    OSTREVO_IKILI="$<TARGET_FILE:ostrevo>")
endfunction()
