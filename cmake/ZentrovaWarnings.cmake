# zentrova_target_warnings(<target>): the project's warning set on one target.
function(zentrova_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wnon-virtual-dtor)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wshadow=local)
  endif()
  if(ZENTROVA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# zentrova_layer(<name> DEPENDS <targets...>): a static library from every source of the calling
# directory. Each layer owns one folder under src/; its headers are included as "<layer>/<file>.h".
function(zentrova_layer name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
  zentrova_target_warnings(${name})
endfunction()

# zentrova_module(<name> SOURCES <files...> LIBS <libraries...>): a loadable module of the
# programs (otp/program_module.h): only its entry point exported, every symbol resolved at link
# time, beside the programs in the build tree and installed into <libdir>/zentrova.
function(zentrova_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(NOT ZENTROVA_SANITIZE AND NOT ZENTROVA_BUILD_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  zentrova_target_warnings(${name})
  install(TARGETS ${name} LIBRARY DESTINATION ${ZENTROVA_MODULE_INSTALL_DIR})
endfunction()

# zentrova_path_from_bindir(<variable> <install dir>): the install dir relative to the programs'
# directory, so that installed programs find what they ship wherever they are put and only this
# relative path, never a path of the source or build tree, is compiled in.
function(zentrova_path_from_bindir variable dir)
  cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_BINDIR BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX} NORMALIZE
             OUTPUT_VARIABLE bin)
  cmake_path(ABSOLUTE_PATH dir BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX} NORMALIZE
             OUTPUT_VARIABLE target)
  file(RELATIVE_PATH relative ${bin} ${target})
  set(${variable} ${relative} PARENT_SCOPE)
endfunction()
