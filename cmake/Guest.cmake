# Guest programs for the emulated processors, built from source with Debian's MIPS cross tools.
#
# quarn_add_guest(NAME CPU ee|iop ADDRESS 0x... SOURCES src... [OPTIONS flags...] [INCLUDES dirs...]
#                 [ENTRY symbol])
#   Compiles the C (.c) and assembly (.S/.s) sources for the EE (R5900) or the IOP (R3000) and links
#   them at ADDRESS into one loadable segment. Produces NAME.elf and NAME.bin (flat image starting at
#   ADDRESS) in the current binary dir and a target NAME that builds both. The entry symbol defaults
#   to _start; code in section .text.start is placed first, at ADDRESS. The flat image ends with
#   the initialised data: the program clears __bss_start.._end itself.
#   The target carries the properties GUEST_ELF, GUEST_BIN and GUEST_ADDRESS.

set(QUARN_GUEST_PREFIX mipsel-linux-gnu- CACHE STRING "Prefix of the MIPS cross tools")
find_program(QUARN_GUEST_CC ${QUARN_GUEST_PREFIX}gcc REQUIRED)
find_program(QUARN_GUEST_OBJCOPY ${QUARN_GUEST_PREFIX}objcopy REQUIRED)
find_program(QUARN_GUEST_OBJDUMP ${QUARN_GUEST_PREFIX}objdump REQUIRED)

set(QUARN_GUEST_COMMON_FLAGS -G0 -mno-abicalls -fno-pic -static -nostdlib -ffreestanding)
set(QUARN_GUEST_EE_FLAGS -march=r5900 -msingle-float)
set(QUARN_GUEST_IOP_FLAGS -march=r3000 -msoft-float)
set(QUARN_GUEST_DEFAULT_OPTIONS -O2 -g -Wall)
set(QUARN_GUEST_LINKER_SCRIPT_IN ${CMAKE_CURRENT_LIST_DIR}/guest.ld.in)

# Appends -I flags for dirs (relative ones taken from the current source dir) to the list flags_var.
function(quarn_guest_include_flags flags_var)
  set(flags ${${flags_var}})
  foreach(dir ${ARGN})
    get_filename_component(dir ${dir} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND flags -I${dir})
  endforeach()
  set(${flags_var} ${flags} PARENT_SCOPE)
endfunction()

# Adds one compile command per source (objects under objdir) and returns the object list in out_var.
function(quarn_guest_compile out_var name objdir flags)
  set(objects)
  foreach(src ${ARGN})
    get_filename_component(src ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${src})
    string(REPLACE "../" "__/" rel ${rel})
    set(obj ${objdir}/${rel}.o)
    get_filename_component(objparent ${obj} DIRECTORY)
    add_custom_command(
      OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${objparent}
      COMMAND ${QUARN_GUEST_CC} ${flags} -MD -MF ${obj}.d -c ${src} -o ${obj}
      DEPENDS ${src}
      DEPFILE ${obj}.d
      COMMENT "Compiling guest ${name}: ${rel}"
      VERBATIM)
    list(APPEND objects ${obj})
  endforeach()
  set(${out_var} ${objects} PARENT_SCOPE)
endfunction()

function(quarn_add_guest name)
  cmake_parse_arguments(PARSE_ARGV 1 G "" "CPU;ADDRESS;ENTRY" "SOURCES;OPTIONS;INCLUDES")
  if(G_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quarn_add_guest(${name}): unknown arguments ${G_UNPARSED_ARGUMENTS}")
  endif()
  if(G_CPU STREQUAL "ee")
    set(cpu_flags ${QUARN_GUEST_EE_FLAGS})
  elseif(G_CPU STREQUAL "iop")
    set(cpu_flags ${QUARN_GUEST_IOP_FLAGS})
  else()
    message(FATAL_ERROR "quarn_add_guest(${name}): CPU must be ee or iop, not '${G_CPU}'")
  endif()
  if(NOT G_ADDRESS MATCHES "^0[xX][0-9a-fA-F]+$")
    message(FATAL_ERROR "quarn_add_guest(${name}): ADDRESS must be a hexadecimal 0x... value")
  endif()
  if(NOT G_SOURCES)
    message(FATAL_ERROR "quarn_add_guest(${name}): no SOURCES")
  endif()
  if(NOT G_ENTRY)
    set(G_ENTRY _start)
  endif()

  set(out ${CMAKE_CURRENT_BINARY_DIR})
  set(objdir ${out}/${name}.dir)
  set(GUEST_ADDRESS ${G_ADDRESS})
  set(GUEST_ENTRY ${G_ENTRY})
  configure_file(${QUARN_GUEST_LINKER_SCRIPT_IN} ${out}/${name}.ld @ONLY)

  set(flags ${cpu_flags} ${QUARN_GUEST_COMMON_FLAGS} ${QUARN_GUEST_DEFAULT_OPTIONS} ${G_OPTIONS})
  quarn_guest_include_flags(flags ${G_INCLUDES})

  quarn_guest_compile(objects ${name} ${objdir} "${flags}" ${G_SOURCES})

  add_custom_command(
    OUTPUT ${out}/${name}.elf ${out}/${name}.bin
    COMMAND ${QUARN_GUEST_CC} ${flags} -T ${out}/${name}.ld -Wl,--build-id=none
            -o ${out}/${name}.elf ${objects}
    COMMAND ${QUARN_GUEST_OBJCOPY} -O binary ${out}/${name}.elf ${out}/${name}.bin
    DEPENDS ${objects} ${out}/${name}.ld
    COMMENT "Linking guest ${name} at ${G_ADDRESS}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${out}/${name}.elf ${out}/${name}.bin)
  set_target_properties(${name} PROPERTIES
    GUEST_ELF ${out}/${name}.elf
    GUEST_BIN ${out}/${name}.bin
    GUEST_ADDRESS ${G_ADDRESS})
endfunction()

# quarn_add_linux_mips_program(NAME ARCH isa SOURCES src... [OPTIONS flags...] [INCLUDES dirs...])
#   Builds NAME.elf, a static little-endian MIPS Linux program without C library, from C and assembly
#   sources compiled with -march=ARCH (mips1, mips2, r3000 ...), to run under qemu-mipsel as a
#   reference for plain MIPS code. The entry symbol is _start; the program makes its own system
#   calls. The target NAME (ALL) carries the property LINUX_PROGRAM, the path of the program.
function(quarn_add_linux_mips_program name)
  cmake_parse_arguments(PARSE_ARGV 1 L "" "ARCH" "SOURCES;OPTIONS;INCLUDES")
  if(L_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quarn_add_linux_mips_program(${name}): unknown arguments ${L_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT L_ARCH)
    message(FATAL_ERROR "quarn_add_linux_mips_program(${name}): no ARCH")
  endif()
  if(NOT L_SOURCES)
    message(FATAL_ERROR "quarn_add_linux_mips_program(${name}): no SOURCES")
  endif()

  set(out ${CMAKE_CURRENT_BINARY_DIR})
  set(flags -march=${L_ARCH} ${QUARN_GUEST_COMMON_FLAGS} ${QUARN_GUEST_DEFAULT_OPTIONS} ${L_OPTIONS})
  quarn_guest_include_flags(flags ${L_INCLUDES})
  quarn_guest_compile(objects ${name} ${out}/${name}.dir "${flags}" ${L_SOURCES})

  add_custom_command(
    OUTPUT ${out}/${name}.elf
    COMMAND ${QUARN_GUEST_CC} ${flags} -no-pie -Wl,-e,_start -Wl,--build-id=none -o ${out}/${name}.elf ${objects}
    DEPENDS ${objects}
    COMMENT "Linking MIPS Linux program ${name}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${out}/${name}.elf)
  set_target_properties(${name} PROPERTIES LINUX_PROGRAM ${out}/${name}.elf)
endfunction()
