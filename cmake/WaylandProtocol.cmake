# Code for a Wayland protocol from its XML, made by wayland-scanner:
#
#   vorlix_wayland_protocol(TARGET target CLIENT|SERVER PROTOCOL xml [CODE])
#
# adds the protocol's client or server header to the target's sources and
# include path and, with CODE, its interface definitions (which serve both
# sides; a target that links them from another needs only the header).
# A PROTOCOL path that is not absolute is taken within wayland-protocols.
include_guard(GLOBAL)

find_package(PkgConfig REQUIRED)
pkg_get_variable(scanner wayland-scanner wayland_scanner)
pkg_get_variable(protocols wayland-protocols pkgdatadir)
if(NOT scanner OR NOT protocols)
  message(FATAL_ERROR "wayland-scanner and wayland-protocols are needed (scripts/setup.sh installs them)")
endif()
# Cached: the folders that call the function are not below the one that
# included this first.
set(VORLIX_WAYLAND_SCANNER ${scanner} CACHE INTERNAL "wayland-scanner")
set(VORLIX_WAYLAND_PROTOCOLS ${protocols} CACHE INTERNAL "wayland-protocols' XML files")

function(vorlix_wayland_protocol)
  cmake_parse_arguments(PARSE_ARGV 0 arg "CLIENT;SERVER;CODE" "TARGET;PROTOCOL" "")
  if(NOT arg_TARGET OR NOT arg_PROTOCOL OR arg_CLIENT STREQUAL arg_SERVER)
    message(FATAL_ERROR "vorlix_wayland_protocol(TARGET target CLIENT|SERVER PROTOCOL xml [CODE])")
  endif()
  set(xml ${arg_PROTOCOL})
  if(NOT IS_ABSOLUTE ${xml})
    set(xml ${VORLIX_WAYLAND_PROTOCOLS}/${xml})
  endif()
  get_filename_component(name ${xml} NAME_WE)
  if(arg_CLIENT)
    set(side client)
  else()
    set(side server)
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/protocols)
  set(header ${dir}/${name}-${side}-protocol.h)
  set(outputs ${header})
  set(commands COMMAND ${VORLIX_WAYLAND_SCANNER} ${side}-header ${xml} ${header})
  if(arg_CODE)
    list(APPEND outputs ${dir}/${name}-protocol.c)
    list(APPEND commands COMMAND ${VORLIX_WAYLAND_SCANNER} private-code ${xml} ${dir}/${name}-protocol.c)
  endif()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    ${commands}
    DEPENDS ${xml}
    VERBATIM)
  target_sources(${arg_TARGET} PRIVATE ${outputs})
  target_include_directories(${arg_TARGET} PUBLIC ${dir})
endfunction()
