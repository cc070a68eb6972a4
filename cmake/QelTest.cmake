# The headers every Windows test parses (the platform's and GoogleTest's take most of a test's
# compile time), compiled once and used by every test.
function(qel_use_test_headers name)
  if(NOT TARGET qel_test_headers)
    if(NOT EXISTS ${CMAKE_BINARY_DIR}/qel_test_headers.cpp)
      file(WRITE ${CMAKE_BINARY_DIR}/qel_test_headers.cpp "// The test headers' precompiled form.\n")
    endif()
    add_library(qel_test_headers STATIC ${CMAKE_BINARY_DIR}/qel_test_headers.cpp)
    target_link_libraries(qel_test_headers PRIVATE gtest)
    target_precompile_headers(qel_test_headers PRIVATE <windows.h> <dshow.h> <string> <vector>
                              <gtest/gtest.h>)
  endif()
  target_precompile_headers(${name} REUSE_FROM qel_test_headers)
endfunction()

# qel_add_test(<name> SOURCES <files...> [LIBS <libs...>] [NO_MAIN])
# One GoogleTest executable, run by ctest (under Wine for Windows builds, through the emulator).
function(qel_add_test name)
  cmake_parse_arguments(T "NO_MAIN" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_NO_MAIN)
    target_link_libraries(${name} PRIVATE gtest ${T_LIBS})
  else()
    target_link_libraries(${name} PRIVATE gtest gtest_main ${T_LIBS})
  endif()
  # gtest_main brings main(); a test with its own entry point uses wmain.
  if(WIN32 AND T_NO_MAIN)
    qel_unicode_entry(${name})
  endif()
  if(WIN32)
    qel_use_test_headers(${name})
  endif()
  qel_add_run(${name} ${name} --gtest_color=no)
endfunction()

# qel_add_run(<name> <command>...): a ctest run in this folder's group.
function(qel_add_run name)
  if(QEL_NO_RUN)
    return()
  endif()
  add_test(NAME ${name} COMMAND ${ARGN})
  # The test's folder under tests/ (filter/pages, say) is its label, by which tools/test.sh puts it
  # in a group; groups run side by side, each in a Wine prefix of its own.
  file(RELATIVE_PATH group ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES LABELS ${group})
  # Windows tests share the prefix's named objects and registry: one at a time. The timeout only
  # ends a hang: an end-to-end program of a dozen cases, each starting processes under Wine, has
  # been seen near 300 s on a loaded machine without anything wrong.
  if(WIN32)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE TIMEOUT 900)
  else()
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# A helper program that tests start as a real process; it lands in bin/ beside the tests.
function(qel_add_test_program name)
  add_executable(${name} ${ARGN})
  if(WIN32)
    qel_unicode_entry(${name})
  endif()
endfunction()

# Wine gives each process the language of its Unix locale, and a program started from a Wine
# process inherits its parent's. The language tests' locales are compiled into the build folder,
# so the machine needs none installed.
set(QEL_TEST_LOCALES ${CMAKE_BINARY_DIR}/locale)

# qel_add_test_locales(<target> <locale>...): a target that compiles these locales.
function(qel_add_test_locales target)
  set(stamps)
  foreach(locale ${ARGN})
    set(stamp ${QEL_TEST_LOCALES}/${locale}.UTF-8/LC_MESSAGES/SYS_LC_MESSAGES)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${QEL_TEST_LOCALES}/${locale}.UTF-8
      COMMAND localedef -i ${locale} -f UTF-8 ${QEL_TEST_LOCALES}/${locale}.UTF-8
      COMMENT "Compiling the ${locale} locale for the language tests" VERBATIM)
    list(APPEND stamps ${stamp})
  endforeach()
  add_custom_target(${target} DEPENDS ${stamps})
endfunction()

# qel_set_test_locale(<test> <locale>): the test runs in that language.
function(qel_set_test_locale test locale)
  set_tests_properties(${test} PROPERTIES ENVIRONMENT
                       "LANG=${locale}.UTF-8;LC_ALL=${locale}.UTF-8;LOCPATH=${QEL_TEST_LOCALES}")
endfunction()

# qel_add_locale_test(<name> <locale> <command>...): one more run of a test program, in another
# language.
function(qel_add_locale_test name locale)
  if(QEL_NO_RUN)
    return()
  endif()
  qel_add_run(${name} ${ARGN})
  qel_set_test_locale(${name} ${locale})
endfunction()
