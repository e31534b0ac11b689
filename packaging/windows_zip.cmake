# cmake -DVERSION=.. -DEXE=.. -DQUELLE=.. -DZIEL=.. -P windows_zip.cmake
# Packs the Windows build EXE with the read-mes of QUELLE into
# ZIEL/korvalo-VERSION-windows.zip. Without a Windows build it says so and
# leaves no archive (an old one would hold another build).
set(archiv "${ZIEL}/korvalo-${VERSION}-windows.zip")
if(NOT EXISTS "${EXE}")
  file(REMOVE "${archiv}")
  message(STATUS "No Windows build at ${EXE}: the Windows archive is skipped "
                 "(build the Windows launcher first, then run this target again)")
  return()
endif()

set(inhalt "${ZIEL}/windows")
file(REMOVE_RECURSE "${inhalt}")
file(MAKE_DIRECTORY "${inhalt}")
file(COPY_FILE "${EXE}" "${inhalt}/korvalo.exe")
# Windows read-mes: CRLF line ends, so that every editor shows the lines.
set(KVL_VERSION "${VERSION}")
foreach(text LIESMICH README)
  configure_file("${QUELLE}/${text}.txt.in" "${inhalt}/${text}.txt" @ONLY NEWLINE_STYLE CRLF)
endforeach()

file(REMOVE "${archiv}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E tar cf "${archiv}" --format=zip "--mtime=2026-01-01 00:00:00"
          korvalo.exe LIESMICH.txt README.txt
  WORKING_DIRECTORY "${inhalt}"
  RESULT_VARIABLE fehler)
file(REMOVE_RECURSE "${inhalt}")
if(fehler)
  file(REMOVE "${archiv}")
  message(FATAL_ERROR "The Windows archive could not be written: ${archiv}")
endif()
message(STATUS "Windows archive: ${archiv}")
