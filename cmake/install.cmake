# Where the files go, in the build tree as in an installation: the program
# in bin/, its modules in lib/gridweaver/, the CUPS filter in CUPS's filter
# directory, the PPDs where lpadmin -m finds them (gridweaver/epson.ppd).
# Each program is built with the module directory relative to its own
# place, so the build tree and an installation each find their own modules.
set(GW_BIN_DIR bin)
set(GW_MODULE_DIR lib/gridweaver)
# CUPS's server directory below /usr (lib/cups on Debian); an installation
# with another prefix puts the filter at the same place below that prefix.
execute_process(COMMAND ${CUPS_CONFIG} --serverbin OUTPUT_VARIABLE GW_CUPS_SERVERBIN
  OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE "^/usr/" "" GW_CUPS_SERVERBIN "${GW_CUPS_SERVERBIN}")
if(GW_CUPS_SERVERBIN STREQUAL "" OR IS_ABSOLUTE "${GW_CUPS_SERVERBIN}")
  set(GW_CUPS_SERVERBIN lib/cups)
endif()
set(GW_CUPS_FILTER_DIR "${GW_CUPS_SERVERBIN}/filter" CACHE STRING
  "CUPS's filter directory, relative to the installation prefix")
set(GW_PPD_INSTALL_DIR share/cups/model/gridweaver)
set(GW_DOC_DIR share/doc/gridweaver)

foreach(module icu net preview window)
  set_target_properties(gridweaver-${module} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/${GW_MODULE_DIR}")
endforeach()
foreach(program gridweaver:${GW_BIN_DIR} gridweaver-cups-filter:${GW_CUPS_FILTER_DIR}
    gridweaver-printer-app:${GW_BIN_DIR})
  string(REPLACE ":" ";" program "${program}")
  list(GET program 0 target)
  list(GET program 1 dir)
  file(RELATIVE_PATH modules "/${dir}" "/${GW_MODULE_DIR}")
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/${dir}")
  target_compile_definitions(${target} PRIVATE GW_MODULE_DIR="${modules}")
endforeach()
# build/gridweaver stays the name to run from the build tree.
add_custom_command(TARGET gridweaver POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E rm -f "${CMAKE_BINARY_DIR}/gridweaver"
  COMMAND ${CMAKE_COMMAND} -E create_symlink "${GW_BIN_DIR}/gridweaver"
    "${CMAKE_BINARY_DIR}/gridweaver"
  VERBATIM)

# One PPD a printer family, from one template: tools/ppdchoices.cpp writes
# one for each printer row of core/settingstables.hpp, with the row's names
# and the reading choices made from the rows of core/readingchoices.hpp.
# The template gets the project's values here; the row's names are left as
# they are (@GW_PPD_PRINTER@ and the others) for the tool.
add_executable(gridweaver-ppdchoices tools/ppdchoices.cpp)
target_include_directories(gridweaver-ppdchoices PRIVATE src)
set(GW_FIRST_PAGE_CHOICES "")
foreach(n RANGE 1 99)
  string(APPEND GW_FIRST_PAGE_CHOICES "*FirstPage ${n}/${n}: \"\"\n")
endforeach()
foreach(name PRINTER MANUFACTURER PRODUCT MODEL PCFILE)
  set(GW_PPD_${name} "@GW_PPD_${name}@")
endforeach()
set(GW_PPD_TEMPLATE "${CMAKE_BINARY_DIR}/ppd-templates/gridweaver.ppd.in")
configure_file(dist/ppd/gridweaver.ppd.in "${GW_PPD_TEMPLATE}" @ONLY NEWLINE_STYLE UNIX)
# The folder holds the rows' PPDs and nothing else: it is made anew each time.
set(GW_PPD_BUILD_DIR "${CMAKE_BINARY_DIR}/${GW_PPD_INSTALL_DIR}")
set(GW_PPD_STAMP "${CMAKE_BINARY_DIR}/ppd-templates/ppds.stamp")
add_custom_command(OUTPUT "${GW_PPD_STAMP}"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${GW_PPD_BUILD_DIR}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${GW_PPD_BUILD_DIR}"
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
    $<TARGET_FILE:gridweaver-ppdchoices> "${GW_PPD_TEMPLATE}" "${GW_PPD_BUILD_DIR}"
  COMMAND ${CMAKE_COMMAND} -E touch "${GW_PPD_STAMP}"
  DEPENDS gridweaver-ppdchoices "${GW_PPD_TEMPLATE}"
  COMMENT "Making the PPDs"
  VERBATIM)
add_custom_target(gridweaver-ppds ALL DEPENDS "${GW_PPD_STAMP}")

# Two packages: gridweaver, and gridweaver-printer-app, the only one that
# needs libpappl.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME gridweaver)
install(TARGETS gridweaver RUNTIME DESTINATION ${GW_BIN_DIR})
install(TARGETS gridweaver-printer-app RUNTIME DESTINATION ${GW_BIN_DIR}
  COMPONENT gridweaver-printer-app)
install(FILES dist/systemd/gridweaver-printer-app.service DESTINATION lib/systemd/system
  COMPONENT gridweaver-printer-app)
install(TARGETS gridweaver-icu gridweaver-net gridweaver-preview gridweaver-window LIBRARY DESTINATION ${GW_MODULE_DIR})
install(TARGETS gridweaver-cups-filter RUNTIME DESTINATION ${GW_CUPS_FILTER_DIR})
install(DIRECTORY "${GW_PPD_BUILD_DIR}/" DESTINATION ${GW_PPD_INSTALL_DIR}
  FILES_MATCHING PATTERN "*.ppd")
# Compressed as Debian's policy asks: gzip -9n, with no name or time
# inside, so the same file gives the same bytes. gw_gzip(file name) makes
# build/compressed/NAME.gz from a file of the source tree and returns its
# path in GW_GZ.
find_program(GW_GZIP gzip REQUIRED)
set(GW_COMPRESSED "")
function(gw_gzip source name)
  set(gz "${CMAKE_BINARY_DIR}/compressed/${name}.gz")
  add_custom_command(OUTPUT "${gz}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/compressed"
    COMMAND sh -c "exec \"$0\" -9n -c \"$1\" > \"$2\"" "${GW_GZIP}" "${source}" "${gz}"
    DEPENDS "${source}"
    COMMENT "Compressing ${name}"
    VERBATIM)
  set(GW_COMPRESSED ${GW_COMPRESSED} "${gz}" PARENT_SCOPE)
  set(GW_GZ "${gz}" PARENT_SCOPE)
endfunction()

# The man pages, the reference for every option (tests/app/manpages_test.cpp
# holds them to each command's --help).
file(GLOB GW_MAN_PAGES CONFIGURE_DEPENDS dist/man/*.1)
foreach(path ${GW_MAN_PAGES})
  get_filename_component(page "${path}" NAME)
  gw_gzip("${path}" "${page}")
  if(page STREQUAL "gridweaver-printer-app.1")
    install(FILES "${GW_GZ}" DESTINATION share/man/man1 COMPONENT gridweaver-printer-app)
  else()
    install(FILES "${GW_GZ}" DESTINATION share/man/man1)
  endif()
endforeach()
install(FILES dist/completion/gridweaver.bash DESTINATION share/bash-completion/completions
  RENAME gridweaver)

# The documents, in each package's own folder of share/doc: the copyright
# and the changelog (Debian's, dist/changelog: the package is native, so it
# is changelog.gz) in both; the README, the user's guide (docs/, with its
# pictures, where the README's links find it), NEWS and the samples with
# the program.
gw_gzip("${CMAKE_SOURCE_DIR}/dist/changelog" changelog)
set(GW_CHANGELOG_GZ "${GW_GZ}")
gw_gzip("${CMAKE_SOURCE_DIR}/NEWS" NEWS)
install(FILES dist/copyright "${GW_CHANGELOG_GZ}" "${GW_GZ}" README.md DESTINATION ${GW_DOC_DIR})
install(FILES dist/copyright "${GW_CHANGELOG_GZ}" DESTINATION share/doc/gridweaver-printer-app
  COMPONENT gridweaver-printer-app)
# Every page of the guide and its pictures: a page added to docs/ is
# installed with the others.
file(GLOB GW_GUIDE CONFIGURE_DEPENDS docs/*.md docs/*.png)
install(FILES ${GW_GUIDE} DESTINATION ${GW_DOC_DIR}/docs)
install(DIRECTORY samples/ DESTINATION ${GW_DOC_DIR}/samples)
add_custom_target(gridweaver-compressed ALL DEPENDS ${GW_COMPRESSED})

# The Debian packages: `make package`, or cpack -G DEB in a build tree.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL gridweaver gridweaver-printer-app)
set(CPACK_DEBIAN_GRIDWEAVER_PACKAGE_NAME gridweaver)
set(CPACK_DEBIAN_GRIDWEAVER-PRINTER-APP_PACKAGE_NAME gridweaver-printer-app)
set(CPACK_DEBIAN_GRIDWEAVER-PRINTER-APP_PACKAGE_SECTION net)
set(CPACK_DEBIAN_GRIDWEAVER-PRINTER-APP_DESCRIPTION
  "gridweaver-printer-app makes an Epson RX-80, Star Gemini 10X or Panasonic
KX-P10 dot-matrix printer an IPP Everywhere printer (on PAPPL), so that any
computer, phone or CUPS queue prints to it without a driver: plain text in
newspaper columns as 'gridweaver print' lays it out, any page as bit images.")
set(CPACK_DEBIAN_GRIDWEAVER-PRINTER-APP_PACKAGE_SUGGESTS "cups-client, cups-ipp-utils")
set(CPACK_PACKAGE_NAME gridweaver)
set(CPACK_PACKAGE_VENDOR "The Gridweaver developers")
set(CPACK_PACKAGE_CONTACT "The Gridweaver developers <gridweaver@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "plain text in newspaper columns on a dot-matrix printer")
# The control file's long description; cpack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Gridweaver prints a plain-text file on an Epson RX-80, Star Gemini 10X or
Panasonic KX-P10 dot-matrix printer in two, three or four newspaper columns
a page, with right justification, a double-width title and page numbers.
It comes as an interactive program for the terminal, the commands
'gridweaver print' and 'gridweaver preview' for scripts, and a CUPS filter
with PPDs, so that 'lp -o Columns=3' prints three columns.")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups, cups-client")
# dpkg-shlibdeps runs from the project's CPack file below, not over every
# ELF file of the package: the modules' libraries are Recommends.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_BINARY_DIR}/CPackProject.cmake")
set(GW_CPACK_PROJECT [=[
# Read by cpack. The package's dependencies, from dpkg-shlibdeps: the
# libraries of the program, the filter and the ICU module (any text beyond
# Latin needs it) are Depends; those only the other
# modules need (libcups and its TLS stack, cairo and FreeType), the
# preview's font and the hyphenation patterns of --wrap's default language
# are Recommends, since a job to a file, a device or CUPS runs without them.
if(CPACK_GENERATOR STREQUAL "DEB")
  if(CPACK_PACKAGE_DIRECTORY)
    set(work "${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/shlibdeps")
  else()
    set(work "@CMAKE_BINARY_DIR@/_CPack_Packages/shlibdeps")
  endif()
  file(REMOVE_RECURSE "${work}")
  file(WRITE "${work}/debian/control" "")
  execute_process(
    COMMAND dpkg-shlibdeps -O --ignore-missing-info
      "$<TARGET_FILE:gridweaver>" "$<TARGET_FILE:gridweaver-cups-filter>"
      "$<TARGET_FILE:gridweaver-icu>"
      -dRecommends "$<TARGET_FILE:gridweaver-net>" "$<TARGET_FILE:gridweaver-preview>"
      "$<TARGET_FILE:gridweaver-window>"
    WORKING_DIRECTORY "${work}"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  file(REMOVE_RECURSE "${work}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-shlibdeps failed: ${err}")
  endif()
  string(REGEX MATCH "shlibs:Depends=([^\n]*)" match "${out}")
  set(CPACK_DEBIAN_GRIDWEAVER_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
  # The printer application's own, libpappl among them; only its package
  # has them.
  file(MAKE_DIRECTORY "${work}/debian")
  file(WRITE "${work}/debian/control" "")
  execute_process(
    COMMAND dpkg-shlibdeps -O --ignore-missing-info "$<TARGET_FILE:gridweaver-printer-app>"
    WORKING_DIRECTORY "${work}"
    OUTPUT_VARIABLE appOut ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-shlibdeps failed: ${err}")
  endif()
  file(REMOVE_RECURSE "${work}")
  string(REGEX MATCH "shlibs:Depends=([^\n]*)" match "${appOut}")
  # It loads the modules of the main package (ICU for text in other
  # scripts) from beside the program, so it needs that package's own build.
  set(CPACK_DEBIAN_GRIDWEAVER-PRINTER-APP_PACKAGE_DEPENDS
    "${CMAKE_MATCH_1}, gridweaver (= @PROJECT_VERSION@)")
  set(CPACK_DEBIAN_GRIDWEAVER-PRINTER-APP_PACKAGE_RECOMMENDS "hyphen-en-us")
  string(REGEX MATCH "shlibs:Recommends=([^\n]*)" match "${out}")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "${CMAKE_MATCH_1}, fonts-dejavu-core, console-setup-linux, hyphen-en-us")
endif()
]=])
string(CONFIGURE "${GW_CPACK_PROJECT}" GW_CPACK_PROJECT @ONLY)
file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/CPackProject.cmake" CONTENT "${GW_CPACK_PROJECT}")
include(CPack)
