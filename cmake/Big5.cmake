# Small helpers shared by every folder's CMakeLists.txt.

# Test programs are left out of the plain build, so that the main job builds only what it runs; the
# target test_programs builds every one of them (scripts/test and CI build it before ctest).
if(NOT TARGET test_programs)
  add_custom_target(test_programs)
endif()

# big5_test_program(NAME): marks an executable as a test program (out of the plain build, in test_programs).
function(big5_test_program name)
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_dependencies(test_programs ${name})
endfunction()

# big5_test_executable(NAME SOURCES LIBS DEPENDS): a test program built from SOURCES, linked with LIBS,
# made after DEPENDS, compiled with the fixture folder in BIG5_FIXTURE_DIR, the source tree in
# BIG5_SOURCE_DIR and the programs' folder in BIG5_BIN_DIR.
function(big5_test_executable name sources libs depends)
  add_executable(${name} ${sources})
  big5_test_program(${name})
  target_link_libraries(${name} PRIVATE ${libs})
  target_compile_definitions(${name} PRIVATE
    BIG5_FIXTURE_DIR="${BIG5_FIXTURE_DIR}"
    BIG5_SOURCE_DIR="${BIG5_SOURCE_DIR}"
    BIG5_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  if(depends)
    add_dependencies(${name} ${depends})
  endif()
endfunction()

# big5_add_test(NAME SOURCES ... LIBS ...): one GoogleTest executable, registered with CTest.
# Tests run with the fixture folder in BIG5_FIXTURE_DIR and the source tree in BIG5_SOURCE_DIR.
function(big5_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
  if(BIG5_FUZZ)
    return()  # a fuzzing build makes only the fuzz targets
  endif()
  big5_test_executable(${name} "${ARG_SOURCES}" "${ARG_LIBS};GTest::gtest;GTest::gtest_main" "${ARG_DEPENDS}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# big5_add_qt_test(NAME SOURCES ... LIBS ... [DEPENDS ...] [ON_DISPLAY] [TIMEOUT SECONDS] [ENVIRONMENT ...]):
# one Qt Test executable, registered with CTest, with the same folders as big5_add_test. It runs under Qt's offscreen platform unless ON_DISPLAY (a test that starts a display
# of its own); ENVIRONMENT adds variables.
function(big5_add_qt_test name)
  cmake_parse_arguments(ARG "ON_DISPLAY" "TIMEOUT" "SOURCES;LIBS;DEPENDS;ENVIRONMENT" ${ARGN})
  if(BIG5_FUZZ)
    return()
  endif()
  big5_test_executable(${name} "${ARG_SOURCES}" "${ARG_LIBS};Qt6::Test" "${ARG_DEPENDS}")
  add_test(NAME ${name} COMMAND ${name})
  set(env ${ARG_ENVIRONMENT})
  if(NOT ARG_ON_DISPLAY)
    list(PREPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  if(env)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  endif()
  if(ARG_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  endif()
endfunction()

# big5_add_fuzzer(NAME SOURCES ... LIBS ...): a libFuzzer target, built only with BIG5_FUZZ. Sources live
# in fuzz/; scripts/fuzz runs every target it finds in build-fuzz/fuzz/.
function(big5_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT BIG5_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()

# big5_tex_fixtures(TARGET SOURCE_DIR [TEST_ONLY] [SRC_SPECIALS]): runs plain TeX (8-bit) over every .tex
# file of SOURCE_DIR into ${BIG5_FIXTURE_DIR}/<TARGET>/ at build time. The project's macros in tex/ are on
# the input path. TEST_ONLY leaves TARGET out of the plain build: only the tests that DEPENDS on it make it.
# SRC_SPECIALS has TeX write source specials (tex -src-specials).
function(big5_tex_fixtures target srcdir)
  cmake_parse_arguments(ARG "TEST_ONLY;SRC_SPECIALS" "" "" ${ARGN})
  set(options)
  if(ARG_SRC_SPECIALS)
    set(options --src-specials)
  endif()
  file(GLOB texfiles CONFIGURE_DEPENDS ${srcdir}/*.tex)
  set(outdir ${BIG5_FIXTURE_DIR}/${target})
  set(stamp ${outdir}/.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${BIG5_SOURCE_DIR}/scripts/make-tex-fixtures ${options} ${outdir} ${texfiles}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${texfiles} ${BIG5_SOURCE_DIR}/scripts/make-tex-fixtures ${BIG5_SOURCE_DIR}/tex/big5mark.tex
    COMMENT "Typesetting test fixtures for ${target}"
    VERBATIM)
  if(ARG_TEST_ONLY)
    add_custom_target(${target} DEPENDS ${stamp})
  else()
    add_custom_target(${target} ALL DEPENDS ${stamp})
  endif()

endfunction()
