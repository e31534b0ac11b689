# Packages a user installs, made by the target `pakete` into <build>/pakete/:
# - korvalo_<version>_amd64.deb (cpack): /usr/bin/korvalo stripped (no debug
#   symbols), its menu entry, its icon in the hicolor sizes, licence, changelog
#   and manual page;
# - korvalo-<version>-windows.zip with korvalo.exe and a German and an English
#   read-me, when a Windows build exists (KVL_WINDOWS_EXE).

# KVL_VERSION, the version text the launcher, the device program and the
# packages all carry, is the first line of VERSION (top-level CMakeLists.txt).

set(KVL_PAKET_ADRESSE "korvalo@example.org" CACHE STRING "Maintainer address of the packages")
set(KVL_WINDOWS_EXE "${PROJECT_SOURCE_DIR}/build/windows/korvalo.exe"
    CACHE FILEPATH "The Windows build that `pakete` packs, when it exists")

find_program(KVL_GZIP gzip)
if(NOT KVL_GZIP)
  message(STATUS "gzip missing: no packages")
  return()
endif()

set(paketQuelle "${PROJECT_SOURCE_DIR}/packaging")
set(paketBau "${CMAKE_BINARY_DIR}/paket")

# The icon: the picture of the Windows icon (resources/ikone.py), drawn at
# every size the desktop asks for and as SVG.
set(ikone "${PROJECT_SOURCE_DIR}/resources/ikone.py")
set(symbolGroessen 16 22 24 32 48 64 128 256)
set(symbolDateien "${paketBau}/korvalo.svg")
add_custom_command(
  OUTPUT "${paketBau}/korvalo.svg"
  COMMAND "${Python3_EXECUTABLE}" "${ikone}" svg "${paketBau}/korvalo.svg"
  DEPENDS "${ikone}"
  VERBATIM)
install(FILES "${paketBau}/korvalo.svg" DESTINATION share/icons/hicolor/scalable/apps)
foreach(g IN LISTS symbolGroessen)
  set(png "${paketBau}/${g}x${g}/korvalo.png")
  add_custom_command(
    OUTPUT "${png}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${paketBau}/${g}x${g}"
    COMMAND "${Python3_EXECUTABLE}" "${ikone}" png ${g} "${png}"
    DEPENDS "${ikone}"
    VERBATIM)
  list(APPEND symbolDateien "${png}")
  install(FILES "${png}" DESTINATION share/icons/hicolor/${g}x${g}/apps)
endforeach()

# Debian keeps changelog and manual page compressed, without a time stamp.
configure_file("${paketQuelle}/changelog.in" "${paketBau}/changelog" @ONLY)
foreach(datei changelog korvalo.1)
  if(datei STREQUAL "changelog")
    set(quelle "${paketBau}/changelog")
  else()
    set(quelle "${paketQuelle}/${datei}")
  endif()
  add_custom_command(
    OUTPUT "${paketBau}/${datei}.gz"
    COMMAND "${KVL_GZIP}" -9 -n -c "${quelle}" > "${paketBau}/${datei}.gz"
    DEPENDS "${quelle}")
  list(APPEND symbolDateien "${paketBau}/${datei}.gz")
endforeach()
add_custom_target(kvl_paketdateien ALL DEPENDS ${symbolDateien})

# cpack installs what the build made: `pakete` builds the launcher first, and
# cpack does not build everything (tests included) on its own.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS korvalo RUNTIME DESTINATION bin)
install(FILES "${paketQuelle}/korvalo.desktop" DESTINATION share/applications)
install(FILES "${paketQuelle}/copyright" "${paketBau}/changelog.gz" DESTINATION share/doc/korvalo)
install(FILES "${paketBau}/korvalo.1.gz" DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvalo)
set(CPACK_PACKAGE_VERSION "${KVL_VERSION}")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/pakete")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Korvalo <${KVL_PAKET_ADRESSE}>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "openssh-client, xdg-utils")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "install Korvalo on GX devices and open its page")
# cpack indents these lines and writes the empty one as " ."
set(CPACK_PACKAGE_DESCRIPTION
    "The launcher serves its own page on 127.0.0.1 and opens it in the browser.
From that page a technician logs in to a GX device in the same network as
root through the OpenSSH client; the launcher installs Korvalo, a backup
tool, on the device's USB stick, starts it and shows its page.

It also registers further PCs with access codes, keeps a customer archive
of device backups and relays the device page to phones.")
include(CPack)

add_custom_target(
  pakete
  COMMAND "${CMAKE_CPACK_COMMAND}" --config "${CMAKE_BINARY_DIR}/CPackConfig.cmake"
  COMMAND "${CMAKE_COMMAND}" -DVERSION=${KVL_VERSION} "-DEXE=${KVL_WINDOWS_EXE}"
          "-DQUELLE=${paketQuelle}/windows" "-DZIEL=${CMAKE_BINARY_DIR}/pakete"
          -P "${paketQuelle}/windows_zip.cmake"
  WORKING_DIRECTORY "${CMAKE_BINARY_DIR}"
  USES_TERMINAL VERBATIM)
add_dependencies(pakete korvalo kvl_paketdateien)

# The packages on this machine: build, lintian, install, start, remove (root).
# Not for sanitizer builds: the package is made from the plain build.
if(NOT KVL_SANITIZE)
  add_test(NAME paket
           COMMAND bash "${paketQuelle}/test_paket.sh" "${CMAKE_BINARY_DIR}" "${KVL_VERSION}"
                   "${CMAKE_CPACK_COMMAND}" "${CMAKE_COMMAND}")
  set_tests_properties(paket PROPERTIES LABELS paket TIMEOUT 600)
endif()
