# Debian packages from this build tree (paket/deb.sh runs CPack): "ostrevo", the program with
# everything installed without a component, and "ostrevo-masaustu", the "masaustu" component
# (desktop module, menu entry, icon), which needs the same version of the first. Dependencies
# come from the binaries through dpkg-shlibdeps, per package, so only the second pulls in GTK.
if(NOT LINUX)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ostrevo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Ostrevo <ostrevo@velotram.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified masaustu)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME ostrevo)
set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION "Türkçe konuşan kişisel sesli asistan
Bilgisayarda ya da telefon tarayıcısından konuşulan, sesle yanıt veren ve araç
çağıran bir asistan. Bu paket programı, telefon sayfasını ve temel istemi
kurar; masaüstü kitaplıkları olmadan sunucu (--sunucu) ve uçbirim (--konsol)
kipleri çalışır. Tepsi uygulaması için ostrevo-masaustu paketini kurun.")

set(CPACK_DEBIAN_MASAUSTU_PACKAGE_NAME ostrevo-masaustu)
set(CPACK_COMPONENT_MASAUSTU_DEPENDS Unspecified)
set(CPACK_DEBIAN_MASAUSTU_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_MASAUSTU_DESCRIPTION "Ostrevo'nun masaüstü uygulaması
Tepside çalışan Ostrevo: menüden dinlemeyi başlatır, uyandırma sözcüğünü ve
kısayolu dinler, oturum açılışında başlatılabilir. Uygulama menüsüne bir
girdi ve simge ekler.")

# The sound libraries are opened at run time, so dpkg-shlibdeps cannot see them in the program:
# the packages that hold the files the build found are added to what it computes.
get_property(acilanlar GLOBAL PROPERTY OSTREVO_ACILAN_KITAPLIKLAR)
set(ek_bagimliliklar)
foreach(dosya ${acilanlar})
  execute_process(COMMAND dpkg-query -S ${dosya} OUTPUT_VARIABLE satir RESULT_VARIABLE sonuc ERROR_QUIET)
  string(REGEX MATCH "^[^:,]+" paket "${satir}")
  if(NOT sonuc EQUAL 0 OR NOT paket)
    message(WARNING "${dosya} hiçbir Debian paketinde değil; ostrevo paketi ona bağımlı olmayacak")
    continue()
  endif()
  list(APPEND ek_bagimliliklar ${paket})
endforeach()
string(JOIN ", " CPACK_DEBIAN_UNSPECIFIED_PACKAGE_DEPENDS ${ek_bagimliliklar})

include(CPack)
