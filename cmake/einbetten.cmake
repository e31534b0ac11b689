# kvl_einbetten(INPUT HEADER FUNCTION): compiles the bytes of INPUT (a file
# made at build time) into the library, returned by kvl::FUNCTION().
function(kvl_einbetten eingabe kopf funktion)
  set(ausgabe "${CMAKE_CURRENT_BINARY_DIR}/${funktion}_daten.cpp")
  add_custom_command(
    OUTPUT "${ausgabe}"
    COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/cmake/einbetten.py"
            "${eingabe}" "${ausgabe}" "${kopf}" "${funktion}"
    DEPENDS "${eingabe}" "${PROJECT_SOURCE_DIR}/cmake/einbetten.py"
    VERBATIM)
  # A custom command runs only for targets of its own folder: this target
  # makes the library wait for it.
  add_custom_target(kvl_${funktion} DEPENDS "${ausgabe}")
  add_dependencies(kvl kvl_${funktion})
  target_sources(kvl PRIVATE "${ausgabe}")
endfunction()
