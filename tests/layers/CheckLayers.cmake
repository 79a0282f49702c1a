# Compares the include graph's edges between the source groups with the allowed list.
# cmake -DSOURCE_DIR=<tree> -DALLOWED=<list file> -P CheckLayers.cmake
#
# Each file belongs to the group of its folder (GroupOf below); an include is resolved next to
# the including file first, then under the include roots, so every path to a header counts. An
# edge between two groups passes when the list allows the group edge, or the edge from the
# including group or file to the included header or its folder. Between two folders of the
# recompilers the including folder stands for the group.

cmake_minimum_required(VERSION 3.20)

# Paths are compared relative to the tree: a relative SOURCE_DIR would match nothing.
file(REAL_PATH "${SOURCE_DIR}" SOURCE_DIR)

set(roots emu common/include common/src tests plugins tools)

function(group_of path out)
  set(group "")
  if(path MATCHES "^common/(include|src)/Utilities/")
    set(group utilities)
  elseif(path MATCHES "^common/src/emitter/")
    set(group emitter)
  elseif(path MATCHES "^emu/(cdvd|ee|gif|gs|hw|iop|ipu|memory|sif|sio|vif|vu)/")
    set(group units)
  elseif(path MATCHES "^emu/x86/")
    set(group recompilers)
  elseif(path MATCHES "^emu/System/Base/")
    set(group vm-base)
  elseif(path MATCHES "^emu/System/")
    set(group vm)
  elseif(path MATCHES "^emu/debug/")
    set(group debug)
  elseif(path MATCHES "^emu/gui/")
    set(group gui)
  elseif(path MATCHES "^plugins/")
    set(group plugins)
  elseif(path MATCHES "^tools/")
    set(group tools)
  elseif(path MATCHES "^tests/emu/gui/")
    set(group gui-tests)
  elseif(path MATCHES "^(tests|bench)/")
    set(group tests)
  endif()
  set(${out} "${group}" PARENT_SCOPE)
endfunction()

file(STRINGS "${ALLOWED}" allowed_lines REGEX "^[^#]")
set(allowed "")
foreach(line IN LISTS allowed_lines)
  string(REGEX REPLACE "[ \t]+" ";" pair "${line}")
  list(LENGTH pair n)
  if(NOT n EQUAL 2)
    message(FATAL_ERROR "${ALLOWED}: not an edge: ${line}")
  endif()
  list(GET pair 0 from)
  list(GET pair 1 to)
  list(APPEND allowed "${from}>${to}")
endforeach()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
  "${SOURCE_DIR}/common/*.h" "${SOURCE_DIR}/common/*.cpp"
  "${SOURCE_DIR}/emu/*.h" "${SOURCE_DIR}/emu/*.cpp"
  "${SOURCE_DIR}/plugins/*.h" "${SOURCE_DIR}/plugins/*.cpp"
  "${SOURCE_DIR}/tools/*.h" "${SOURCE_DIR}/tools/*.cpp"
  "${SOURCE_DIR}/tests/*.h" "${SOURCE_DIR}/tests/*.cpp" "${SOURCE_DIR}/tests/*.c"
  "${SOURCE_DIR}/bench/*.h" "${SOURCE_DIR}/bench/*.cpp" "${SOURCE_DIR}/bench/*.c")

set(failures 0)
foreach(source IN LISTS sources)
  group_of("${source}" from)
  if(from STREQUAL "")
    continue()
  endif()
  get_filename_component(dir "${source}" DIRECTORY)
  file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  # Outside the front end a header includes a toolkit header only where the list names it, for
  # its group or for the header itself.
  set(toolkit_rule FALSE)
  if(source MATCHES "^(common|emu|plugins|tools)/.*\\.h$" AND NOT source MATCHES "^emu/gui/")
    set(toolkit_rule TRUE)
  endif()
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*" "\\1" name "${line}")
    if(toolkit_rule AND name MATCHES "^wx/")
      if(NOT "${from}>${name}" IN_LIST allowed AND NOT "${source}>${name}" IN_LIST allowed)
        message("${source}: a header outside the front end includes the toolkit's ${name}")
        math(EXPR failures "${failures} + 1")
      endif()
      continue()
    endif()
    set(target "")
    foreach(base "${dir}" ${roots})
      if(EXISTS "${SOURCE_DIR}/${base}/${name}" AND NOT IS_DIRECTORY "${SOURCE_DIR}/${base}/${name}")
        file(REAL_PATH "${SOURCE_DIR}/${base}/${name}" full)
        file(RELATIVE_PATH target "${SOURCE_DIR}" "${full}")
        break()
      endif()
    endforeach()
    if(target STREQUAL "")
      continue()  # a system or generated header
    endif()
    group_of("${target}" to)
    get_filename_component(target_dir "${target}" DIRECTORY)
    set(key "${from}")
    # The recompilers' folders reach each other through emu/x86/shared only.
    if(from STREQUAL "recompilers" AND to STREQUAL "recompilers")
      if(dir STREQUAL target_dir OR target_dir STREQUAL "emu/x86/shared")
        continue()
      endif()
      set(key "${dir}")
    # Between two units the including unit's folder stands for the group, so each cross-unit edge
    # is listed.
    elseif(from STREQUAL "units" AND to STREQUAL "units")
      string(REGEX MATCH "^emu/[^/]+" from_unit "${source}")
      string(REGEX MATCH "^emu/[^/]+" to_unit "${target}")
      if(from_unit STREQUAL to_unit)
        continue()
      endif()
      set(key "${from_unit}")
      set(target_dir "${to_unit}")
    elseif(to STREQUAL "" OR to STREQUAL from)
      continue()
    endif()
    set(ok FALSE)
    foreach(edge "${key}>${to}" "${key}>${target}" "${key}>${target_dir}" "${source}>${target}"
        "${source}>${target_dir}" "${source}>${to}")
      if(edge IN_LIST allowed)
        set(ok TRUE)
        break()
      endif()
    endforeach()
    if(NOT ok)
      message("${source}: ${key} includes ${target} (${to})")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures} includes cross the groups against ${ALLOWED}")
endif()
