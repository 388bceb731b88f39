# zd_add_catalogues(<target> NAME <resource name> [TS <file.ts>...] [FILES <alias>=<file>...])
# Compiles each .ts with lrelease and embeds the catalogue in <target> as
# ":/language/<ts base name>.qm"; FILES embeds ready files as ":/language/<alias>".
# The resource registers itself when the binary loads; a static library's user
# calls Q_INIT_RESOURCE(<resource name>).
find_program(ZD_LRELEASE NAMES lrelease HINTS /usr/lib/qt5/bin REQUIRED)

function(zd_add_catalogues target)
  cmake_parse_arguments(A "" "NAME" "TS;FILES" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${A_NAME})
  set(entries "")
  set(deps "")
  foreach(ts IN LISTS A_TS)
    get_filename_component(abs ${ts} ABSOLUTE)
    get_filename_component(base ${ts} NAME_WE)
    set(qm ${out}/${base}.qm)
    add_custom_command(OUTPUT ${qm}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
      COMMAND ${ZD_LRELEASE} -silent -nounfinished ${abs} -qm ${qm}
      DEPENDS ${abs} VERBATIM)
    string(APPEND entries "    <file alias=\"language/${base}.qm\">${qm}</file>\n")
    list(APPEND deps ${qm})
  endforeach()
  foreach(pair IN LISTS A_FILES)
    string(REPLACE "=" ";" kv "${pair}")
    list(GET kv 0 alias)
    list(GET kv 1 file)
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "catalogue ${file} is missing (tools/install-deps.sh installs it)")
    endif()
    string(APPEND entries "    <file alias=\"language/${alias}\">${file}</file>\n")
    list(APPEND deps ${file})
  endforeach()
  set(qrc ${out}.qrc)
  file(CONFIGURE OUTPUT ${qrc}
    CONTENT "<RCC>\n  <qresource prefix=\"/\">\n${entries}  </qresource>\n</RCC>\n")
  set(cpp ${CMAKE_CURRENT_BINARY_DIR}/qrc_${A_NAME}.cpp)
  add_custom_command(OUTPUT ${cpp}
    COMMAND Qt5::rcc --name ${A_NAME} -o ${cpp} ${qrc}
    DEPENDS ${qrc} ${deps} VERBATIM)
  set_source_files_properties(${cpp} PROPERTIES SKIP_AUTOGEN ON GENERATED ON)
  target_sources(${target} PRIVATE ${cpp})
endfunction()
