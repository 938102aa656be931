# The Windows DLL (included by src/CMakeLists.txt for the playback-profile target): named
# playback-profile.dll, exporting exactly what playback-profile.def lists (the QX_API functions,
# undecorated; tests/check_def.sh keeps the list equal to the headers), with two import
# libraries: libplayback-profile.dll.a for MinGW and playback-profile.lib for MSVC linkers.
set(qx_def ${PROJECT_SOURCE_DIR}/src/playback-profile.def)
set_target_properties(playback-profile PROPERTIES
  PREFIX "" IMPORT_PREFIX lib IMPORT_SUFFIX .dll.a
  # Windows finds a DLL by its file name alone: no version in the name.
  SOVERSION "" RUNTIME_OUTPUT_NAME playback-profile)
target_sources(playback-profile PRIVATE ${qx_def})
target_link_options(playback-profile PRIVATE -Wl,--no-undefined)

# The MSVC import library, in the short import format of Microsoft's own tools when
# llvm-dlltool is there, else in binutils' format (which MSVC's linker reads as well).
set(QX_MSVC_IMPORT_LIB ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/playback-profile.lib)
find_program(QX_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 x86_64-w64-mingw32-dlltool REQUIRED
  NO_CMAKE_FIND_ROOT_PATH)
set(qx_make_lib ${QX_DLLTOOL} -m i386:x86-64 -d ${qx_def} -D playback-profile.dll
  -l ${QX_MSVC_IMPORT_LIB})
add_custom_command(TARGET playback-profile POST_BUILD COMMAND ${qx_make_lib}
  COMMENT "Making the MSVC import library playback-profile.lib" VERBATIM)

# The README of the package, naming the yyjson linked in (its version from its header; the
# Debian source version from the file the bootstrap leaves beside the source, when given), and
# the licences of what the DLL holds.
get_target_property(qx_yyjson_includes yyjson::yyjson INTERFACE_INCLUDE_DIRECTORIES)
find_file(QX_YYJSON_HEADER yyjson.h PATHS ${qx_yyjson_includes} NO_DEFAULT_PATH)
file(STRINGS ${QX_YYJSON_HEADER} qx_yyjson_line REGEX "#define YYJSON_VERSION_STRING ")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" QX_YYJSON_VERSION "${qx_yyjson_line}")
set(QX_YYJSON_SOURCE "" CACHE PATH "yyjson's source folder, for its licence and Debian version")
set(QX_YYJSON_DEBIAN ${QX_YYJSON_VERSION})
if(EXISTS ${QX_YYJSON_SOURCE}/DEBIAN-VERSION)
  file(STRINGS ${QX_YYJSON_SOURCE}/DEBIAN-VERSION QX_YYJSON_DEBIAN LIMIT_COUNT 1)
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/README-windows.txt.in
  ${PROJECT_BINARY_DIR}/README-windows.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_BINARY_DIR}/README-windows.txt DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/licenses/arm-optimized-routines.txt
  DESTINATION licenses)
if(EXISTS ${QX_YYJSON_SOURCE}/LICENSE)
  install(FILES ${QX_YYJSON_SOURCE}/LICENSE DESTINATION licenses RENAME yyjson.txt)
endif()
foreach(doc mingw-w64-x86-64-dev gcc-mingw-w64-x86-64-posix-runtime)
  if(EXISTS /usr/share/doc/${doc}/copyright)
    install(FILES /usr/share/doc/${doc}/copyright DESTINATION licenses RENAME ${doc}.txt)
  endif()
endforeach()
