# quarn_add_tests(NAME LABEL sources...): one GoogleTest executable whose tests all carry LABEL.
include(GoogleTest)

function(quarn_add_tests name label)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${label}
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# quarn_add_area_tests(NAME LABEL LIBS libs... SOURCES sources...): the test executable of one
# area, linked with LIBS. Nothing is added when SOURCES is empty or one of LIBS is not built, so
# the folder's extras go in `if(TARGET NAME)`.
function(quarn_add_area_tests name label)
  cmake_parse_arguments(A "" "" "LIBS;SOURCES" ${ARGN})
  if(NOT A_SOURCES)
    return()
  endif()
  foreach(lib ${A_LIBS})
    if(NOT TARGET ${lib})
      return()
    endif()
  endforeach()
  quarn_add_tests(${name} ${label} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
endfunction()

# quarn_add_display_test(TARGET LABEL TIMEOUT): runs the test executable TARGET as one test under
# xvfb-run (a display of its own); nothing is added without xvfb-run.
function(quarn_add_display_test target label timeout)
  find_program(QUARN_XVFB_RUN xvfb-run)
  if(QUARN_XVFB_RUN)
    add_test(NAME ${target} COMMAND ${QUARN_XVFB_RUN} -a $<TARGET_FILE:${target}>
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${target} PROPERTIES LABELS ${label} TIMEOUT ${timeout})
  endif()
endfunction()
