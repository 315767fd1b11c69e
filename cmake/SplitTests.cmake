# Read by CTest (through a test include file, see zc_test SPLIT): registers
# one CTest test per GoogleTest case of a long program, so the cases run in
# parallel. Each case is named <program>.<Suite>.<Case>, so a filter on the
# program's name still selects them, and gets a throwaway home of its own
# (<program>.<n>).
# The list of cases is kept in CASES_FILE and made anew when the program is
# newer. A program that is missing or cannot list its cases stays one test,
# whose run then shows why.

function(zc_split_cases)
  cmake_parse_arguments(A "" "NAME;PROGRAM;CMAKE;HOMES;WORKDIR;TIMEOUT;CASES_FILE;LIST_FILE" "ENV;LABELS" ${ARGN})
  if(NOT EXISTS "${A_PROGRAM}")
    zc_split_whole()
    return()
  endif()
  if(NOT EXISTS "${A_CASES_FILE}" OR NOT "${A_CASES_FILE}" IS_NEWER_THAN "${A_PROGRAM}"
     OR NOT "${A_CASES_FILE}" IS_NEWER_THAN "${A_LIST_FILE}")
    file(MAKE_DIRECTORY "${A_HOMES}/${A_NAME}")
    set(h "${A_HOMES}/${A_NAME}")
    execute_process(
      COMMAND "${A_CMAKE}" -E env QT_QPA_PLATFORM=offscreen HOME=${h} XDG_CONFIG_HOME=${h}/.config
              XDG_DATA_HOME=${h}/.local/share XDG_CACHE_HOME=${h}/.cache XDG_STATE_HOME=${h}/.local/state
              "${A_PROGRAM}" --gtest_list_tests
      WORKING_DIRECTORY "${A_WORKDIR}"
      TIMEOUT 60
      OUTPUT_VARIABLE out
      ERROR_QUIET
      RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      # Not kept, so the next run asks the program again.
      zc_split_whole()
      return()
    endif()
    set(cases "")
    string(REPLACE ";" "" out "${out}")
    string(REPLACE "\n" ";" lines "${out}")
    set(suite "")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE " *#.*" "" line "${line}")
      if(line MATCHES "^([^ ].*)\\.$")
        set(suite "${CMAKE_MATCH_1}")
      elseif(line MATCHES "^  +([^ ]+)$" AND suite)
        set(c "${CMAKE_MATCH_1}")
        # A whole run leaves disabled cases out; so do we.
        if(NOT suite MATCHES "(^|/)DISABLED_" AND NOT c MATCHES "^DISABLED_")
          list(APPEND cases "${suite}.${c}")
        endif()
      endif()
    endforeach()
    file(WRITE "${A_CASES_FILE}" "${cases}")
  endif()

  file(READ "${A_CASES_FILE}" cases)
  if(cases STREQUAL "")
    zc_split_whole()
    return()
  endif()
  # Homes are numbered, not named after the case: fontconfig leaks on a long
  # home path, which the leak checker of the address-sanitizer run reports.
  set(n 0)
  foreach(c IN LISTS cases)
    math(EXPR n "${n} + 1")
    set(h "${A_HOMES}/${A_NAME}.${n}")
    file(MAKE_DIRECTORY "${h}")
    add_test("${A_NAME}.${c}" "${A_PROGRAM}" "--gtest_filter=${c}")
    zc_split_properties("${A_NAME}.${c}" "${h}")
    set_tests_properties("${A_NAME}.${c}" PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endforeach()
endfunction()

# What every case shares with the program as one test, but the home.
macro(zc_split_properties test h)
  set_tests_properties("${test}" PROPERTIES FIXTURES_REQUIRED zc_real_home TIMEOUT "${A_TIMEOUT}"
    WORKING_DIRECTORY "${A_WORKDIR}"
    ENVIRONMENT "${A_ENV};HOME=${h};XDG_CONFIG_HOME=${h}/.config;XDG_DATA_HOME=${h}/.local/share;XDG_CACHE_HOME=${h}/.cache;XDG_STATE_HOME=${h}/.local/state")
  if(A_LABELS)
    set_tests_properties("${test}" PROPERTIES LABELS "${A_LABELS}")
  endif()
endmacro()

# The program as one test, with the home of its own name.
macro(zc_split_whole)
  set(h "${A_HOMES}/${A_NAME}")
  file(MAKE_DIRECTORY "${h}")
  add_test("${A_NAME}" "${A_PROGRAM}")
  zc_split_properties("${A_NAME}" "${h}")
endmacro()
