# What `cmake --install` puts under the prefix, and the Debian package made from it by `cpack -G DEB`.
# The layout is the same as the build tree's: programs in bin/, their data in share/, so a program finds
# its data from its own location in either, and in a prefix moved elsewhere.
if(BIG5_FUZZ)
  return()  # a fuzzing build makes only the fuzz targets
endif()
include(GNUInstallDirs)
set(BIG5_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/big5tex)  # named after the package, as Debian wants

set(BIG5_PROGRAMS scrivo tessaro fontiva memmend)
if(TARGET big5tex)
  list(APPEND BIG5_PROGRAMS big5tex)
endif()
if(TARGET lumora)
  list(APPEND BIG5_PROGRAMS lumora lumora-render)
endif()
install(TARGETS ${BIG5_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The marker macros where TeX Live's searches of tex// find them, for plain TeX and LaTeX alike.
file(GLOB BIG5_TEX_MACROS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tex/*.tex ${PROJECT_SOURCE_DIR}/tex/*.sty)
install(FILES ${BIG5_TEX_MACROS} DESTINATION ${CMAKE_INSTALL_DATADIR}/texmf/tex/generic/big5tex)

# Debian keeps manual pages and a package's changelog compressed, made reproducibly (no name, no time).
set(BIG5_COMPRESSED)
function(big5_gzip source output)
  add_custom_command(OUTPUT ${output} COMMAND gzip -9nc ${source} > ${output} DEPENDS ${source} VERBATIM)
  set(BIG5_COMPRESSED ${BIG5_COMPRESSED} ${output} PARENT_SCOPE)
endfunction()
file(GLOB BIG5_MAN_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.1)
set(BIG5_MAN_GZ)
foreach(page ${BIG5_MAN_PAGES})
  get_filename_component(name ${page} NAME)
  big5_gzip(${page} ${CMAKE_BINARY_DIR}/man/${name}.gz)
  list(APPEND BIG5_MAN_GZ ${CMAKE_BINARY_DIR}/man/${name}.gz)
endforeach()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man)
install(FILES ${BIG5_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(TARGET lumora)
  install(FILES ${PROJECT_SOURCE_DIR}/viewer/shell/lumora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/viewer/shell/lumora.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# The settings Lumora and lumora-render fall back on (share/lumora beside the programs' folder).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lumora.ini DESTINATION ${CMAKE_INSTALL_DATADIR}/lumora)
install(FILES ${PROJECT_SOURCE_DIR}/examples/lumora.ini ${PROJECT_SOURCE_DIR}/examples/tessaro.ini
              ${PROJECT_SOURCE_DIR}/examples/sample.tex
        DESTINATION ${BIG5_DOCDIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${BIG5_DOCDIR})
# A native package's changelog is changelog.gz.
set(BIG5_CHANGELOG ${CMAKE_BINARY_DIR}/changelog.gz)
big5_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${BIG5_CHANGELOG})
add_custom_target(big5_compressed ALL DEPENDS ${BIG5_COMPRESSED})
install(FILES ${BIG5_CHANGELOG} DESTINATION ${BIG5_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME big5tex)

# The package: cpack -G DEB in the build folder.
set(CPACK_PACKAGE_NAME big5tex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Big5TeX maintainers <maintainers@big5tex.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Big5 Chinese with TeX: preprocessor, DVI converter, subfonts and viewer")
set(CPACK_PACKAGE_DESCRIPTION
    "Tools for typesetting Traditional-Chinese (Big5) text with TeX and LaTeX\nand for viewing and printing the result: scrivo, tessaro, fontiva,\nmemmend, big5tex (a Big5 source to PDF in one command) and lumora,\na Qt DVI viewer.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION tex)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://big5tex.invalid/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "texlive-binaries, texlive-base, texlive-latex-base, ghostscript, fonts-arphic-bsmi00lp, fontconfig, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-arphic-bkai00mp, fonts-arphic-uming, t1utils, cups-client")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
