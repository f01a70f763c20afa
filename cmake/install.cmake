# Installation: the shared library with its SONAME links, the public headers
# (and the layer headers they include) under ${includedir}/tolm9/, a CMake
# package with the imported target tolm9::tolm9, a pkg-config file, the
# command, its man page and the documents. Every path comes from GNUInstallDirs, and nothing
# fixes the prefix before install time, so `cmake --install --prefix` works.
include(CMakePackageConfigHelpers)

set(TOLM9_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/tolm9)
set(TOLM9_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/tolm9)

# The public headers and, transitively, every header of ours they include.
# Each entry is "DIRECTORY/NAME.h" relative to its layer's include folder.
set(TOLM9_HEADER_ROOTS
  tolm9 ${PROJECT_SOURCE_DIR}/include
  oru ${PROJECT_SOURCE_DIR}/platform/oru/include
  dns ${PROJECT_SOURCE_DIR}/platform/dns/include
  orucfg ${PROJECT_SOURCE_DIR}/platform/orucfg/include)

function(tolm9_header_path header out)
  string(REGEX MATCH "^[^/]+" dir "${header}")
  list(FIND TOLM9_HEADER_ROOTS ${dir} at)
  if(at EQUAL -1)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  math(EXPR at "${at} + 1")
  list(GET TOLM9_HEADER_ROOTS ${at} root)
  set(${out} "${root}/${header}" PARENT_SCOPE)
endfunction()

file(GLOB pending RELATIVE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/include/tolm9/*.h)
set(TOLM9_INSTALLED_HEADERS)
while(pending)
  list(POP_FRONT pending header)
  if(header IN_LIST TOLM9_INSTALLED_HEADERS)
    continue()
  endif()
  tolm9_header_path(${header} path)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "public header ${header} not found")
  endif()
  list(APPEND TOLM9_INSTALLED_HEADERS ${header})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
  file(STRINGS ${path} includes REGEX "^#[ \t]*include[ \t]*<(tolm9|oru|dns|orucfg)/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#[ \t]*include[ \t]*<([^>]+)>.*" "\\1" included "${line}")
    list(APPEND pending ${included})
  endforeach()
endwhile()
list(SORT TOLM9_INSTALLED_HEADERS)
foreach(header IN LISTS TOLM9_INSTALLED_HEADERS)
  tolm9_header_path(${header} path)
  get_filename_component(subdir ${header} DIRECTORY)
  install(FILES ${path} DESTINATION ${TOLM9_INSTALL_INCLUDEDIR}/${subdir} COMPONENT devel)
endforeach()

install(TARGETS tolm9 EXPORT tolm9Targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT devel)
install(EXPORT tolm9Targets NAMESPACE tolm9:: DESTINATION ${TOLM9_INSTALL_CMAKEDIR}
  COMPONENT devel)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tolm9Config.cmake.in
  ${PROJECT_BINARY_DIR}/tolm9Config.cmake INSTALL_DESTINATION ${TOLM9_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tolm9ConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tolm9Config.cmake ${PROJECT_BINARY_DIR}/tolm9ConfigVersion.cmake
  DESTINATION ${TOLM9_INSTALL_CMAKEDIR} COMPONENT devel)

# pkg-config wants absolute paths, so the file is written at install time,
# when the prefix is known.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(TOLM9_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  set(TOLM9_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(TOLM9_PC_INCLUDEDIR "${TOLM9_INSTALL_INCLUDEDIR}")
else()
  set(TOLM9_PC_INCLUDEDIR "\${prefix}/${TOLM9_INSTALL_INCLUDEDIR}")
endif()
set(TOLM9_PC_PREFIX "%TOLM9_PREFIX%")
configure_file(${CMAKE_CURRENT_LIST_DIR}/tolm9.pc.in ${PROJECT_BINARY_DIR}/tolm9.pc.template @ONLY)
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  file(READ \"${PROJECT_BINARY_DIR}/tolm9.pc.template\" pc)
  string(REPLACE \"%TOLM9_PREFIX%\" \"\${prefix}\" pc \"\${pc}\")
  file(WRITE \"${PROJECT_BINARY_DIR}/tolm9.pc\" \"\${pc}\")
" COMPONENT devel)
install(FILES ${PROJECT_BINARY_DIR}/tolm9.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT devel)

if(TARGET tolm9-checkconf)
  # Found beside the library wherever the tree is installed; no run path
  # when the library goes to a directory the system searches anyway.
  set(system_libdirs ${CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES} ${CMAKE_C_IMPLICIT_LINK_DIRECTORIES}
      ${CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES})
  if(NOT "${CMAKE_INSTALL_FULL_LIBDIR}" IN_LIST system_libdirs)
    file(RELATIVE_PATH bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
    set_target_properties(tolm9-checkconf PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
  endif()
  install(TARGETS tolm9-checkconf RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/tolm9-checkconf/completion.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tolm9-checkconf
    COMPONENT runtime)
  # The JSON Schemas of the documents the command prints with --format=json:
  # the messages, -p's print, --diff's differences.
  install(FILES ${PROJECT_SOURCE_DIR}/tools/tolm9-checkconf/checkconf.schema.json
    ${PROJECT_SOURCE_DIR}/tools/tolm9-checkconf/config.schema.json
    ${PROJECT_SOURCE_DIR}/tools/tolm9-checkconf/diff.schema.json
    DESTINATION ${CMAKE_INSTALL_DATADIR}/tolm9 COMPONENT runtime)
endif()

# The documents, in the command's documentation directory: the README and
# docs/ beside it, as in the tree, so that the README's links hold.
set(TOLM9_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/tolm9-checkconf)
file(GLOB TOLM9_DOCS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${TOLM9_INSTALL_DOCDIR} COMPONENT runtime)
install(FILES ${TOLM9_DOCS} DESTINATION ${TOLM9_INSTALL_DOCDIR}/docs COMPONENT runtime)

# The man page names the default configuration file chosen at build time,
# and the documents where this prefix puts them.
set(TOLM9_MAN_SOURCE ${PROJECT_SOURCE_DIR}/docs/tolm9-checkconf.1)
if(EXISTS ${TOLM9_MAN_SOURCE})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TOLM9_MAN_SOURCE})
  file(READ ${TOLM9_MAN_SOURCE} man)
  if(DEFINED TOLM9_DEFAULT_CONFIG)
    string(REPLACE "/etc/morva.conf" "${TOLM9_DEFAULT_CONFIG}" man "${man}")
  endif()
  string(REPLACE "/usr/share/doc/tolm9\\-checkconf" "${CMAKE_INSTALL_FULL_DATADIR}/doc/tolm9\\-checkconf"
         man "${man}")
  file(WRITE ${PROJECT_BINARY_DIR}/tolm9-checkconf.1 "${man}")
  install(FILES ${PROJECT_BINARY_DIR}/tolm9-checkconf.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT runtime)
endif()
