# quarn_add_fuzzer(NAME LABEL label SOURCES files... CORPUS dir [LIBS targets...] [LINK flags...])
# A libFuzzer target built with clang (ASan + UBSan) from the listed sources, linked with the
# project's static libraries LIBS (built by the project's compiler, in link order) and
# quarn_common; registered as a test that runs every input of the seed corpus once.
include_guard(GLOBAL)
find_program(QUARN_FUZZ_CXX NAMES clang++-14 clang++)

function(quarn_add_fuzzer name)
  cmake_parse_arguments(F "" "LABEL;CORPUS" "SOURCES;LIBS;LINK" ${ARGN})
  if(NOT QUARN_FUZZ_CXX OR NOT TARGET quarn_common)
    return()
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/fuzz/${name})
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fuzz)
  set(args -m32 -msse2 -mfpmath=sse -std=c++17 -g -O1 -fwrapv -fno-strict-aliasing -fno-pie -no-pie
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
    -I${PROJECT_SOURCE_DIR}/common/include -I${PROJECT_SOURCE_DIR}/emu -I${PROJECT_SOURCE_DIR}/tests)
  foreach(dir ${wxWidgets_INCLUDE_DIRS})
    list(APPEND args -isystem ${dir})
  endforeach()
  foreach(def ${wxWidgets_DEFINITIONS})
    list(APPEND args -D${def})
  endforeach()
  set(libs)
  foreach(lib ${F_LIBS})
    list(APPEND libs $<TARGET_FILE:${lib}>)
  endforeach()
  add_custom_command(OUTPUT ${out}
    COMMAND ${QUARN_FUZZ_CXX} ${args} ${wxWidgets_CXX_FLAGS} ${F_SOURCES} ${libs} $<TARGET_FILE:quarn_common>
      ${wxWidgets_LIBRARIES} ${F_LINK} -lpthread -ldl -o ${out}
    DEPENDS ${F_SOURCES} ${F_LIBS} quarn_common
    COMMENT "Building fuzz target ${name}"
    COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${out})
  add_test(NAME ${name} COMMAND ${out} -runs=0 ${F_CORPUS})
  set_tests_properties(${name} PROPERTIES LABELS ${F_LABEL})
endfunction()
