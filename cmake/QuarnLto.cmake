# Link-time optimisation of the release build. The libraries are compiled to fat objects (LTO
# bytecode beside ordinary object code): the programs (the rig, the benches, the front end) link
# them with -flto and are optimised across files, while the many test executables link the
# ordinary code and skip the whole-program pass, which keeps the build time of CI down. GCC's
# linker plugin runs that pass on any link that meets LTO objects, on every core, unless told not
# to: every link says -fno-lto except the programs'.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  set(QUARN_LTO ON)
  add_link_options(-fno-lto)
  # Archives of LTO objects need the plugin-aware ar and ranlib.
  set(CMAKE_AR ${CMAKE_CXX_COMPILER_AR})
  set(CMAKE_RANLIB ${CMAKE_CXX_COMPILER_RANLIB})
else()
  set(QUARN_LTO OFF)
endif()
set(QUARN_LTO_JOBS 4)

# A library whose code the programs optimise across files.
function(quarn_lto_library target)
  if(QUARN_LTO)
    target_compile_options(${target} PRIVATE -flto=${QUARN_LTO_JOBS} -ffat-lto-objects)
  endif()
endfunction()

# A program linked with link-time optimisation.
function(quarn_lto_program target)
  if(QUARN_LTO)
    get_target_property(options ${target} LINK_OPTIONS)
    list(REMOVE_ITEM options -fno-lto)
    set_target_properties(${target} PROPERTIES LINK_OPTIONS "${options}")
    target_compile_options(${target} PRIVATE -flto=${QUARN_LTO_JOBS})
    target_link_options(${target} PRIVATE -flto=${QUARN_LTO_JOBS})
  endif()
endfunction()
