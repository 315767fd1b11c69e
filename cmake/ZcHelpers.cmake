# Shared build rules: warnings, sanitizers, tests, fuzz targets.

set(ZC_WARNINGS -Wall -Wextra -Wshadow -Werror)

if(ZC_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(ZC_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(ZC_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# zc_library(name SOURCES ... [LIBS ...]) : a static library with our warnings.
function(zc_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${ZC_WARNINGS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_LIBS} PRIVATE ${A_LIBS})
endfunction()

# zc_program(name SOURCES ... LIBS ...) : a program in build/bin.
function(zc_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${ZC_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
endfunction()

# zc_test_home(test var): a throwaway home of the test's own below the build
# folder (emptied before each run), so no test reads or writes the user's
# settings, data, fonts or menu entries; var gets the environment for it.
# Every test also needs the guard pair that notes the real home's ZubTerm
# folders before the run and fails when a test changed them.
set(ZC_TEST_HOMES ${CMAKE_BINARY_DIR}/test-homes)
function(zc_test_home name var)
  set(h ${ZC_TEST_HOMES}/${name})
  file(MAKE_DIRECTORY ${h})
  set(${var} "HOME=${h};XDG_CONFIG_HOME=${h}/.config;XDG_DATA_HOME=${h}/.local/share;XDG_CACHE_HOME=${h}/.cache;XDG_STATE_HOME=${h}/.local/state" PARENT_SCOPE)
  zc_home_guard()
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED zc_real_home)
endfunction()

function(zc_home_guard)
  get_property(done GLOBAL PROPERTY ZC_HOME_GUARD)
  if(done)
    return()
  endif()
  set_property(GLOBAL PROPERTY ZC_HOME_GUARD TRUE)
  set(args -DSTATE=${CMAKE_BINARY_DIR}/real-home.txt -DTEST_HOMES=${ZC_TEST_HOMES} -P
           ${PROJECT_SOURCE_DIR}/cmake/HomeGuard.cmake)
  add_test(NAME real_home_before COMMAND ${CMAKE_COMMAND} -DMODE=before ${args})
  add_test(NAME real_home_after COMMAND ${CMAKE_COMMAND} -DMODE=after ${args})
  set_tests_properties(real_home_before PROPERTIES FIXTURES_SETUP zc_real_home)
  set_tests_properties(real_home_after PROPERTIES FIXTURES_CLEANUP zc_real_home)
endfunction()

# zc_test(name SOURCES ... LIBS ... [LABELS ...] [GUI] [SPLIT] [TIMEOUT s])
# One CTest entry per test program. GUI tests run on the offscreen platform.
# The label "tsan" marks threaded tests that the thread-sanitizer run executes.
# SPLIT makes each GoogleTest case of a long program a CTest test of its own,
# <name>.<Suite>.<Case>, with its own home, so CTest spreads the cases over
# its jobs; the cases of such a program must not share files or folders.
# A test that uses gmock lists GTest::gmock in LIBS.
function(zc_test name)
  cmake_parse_arguments(A "GUI;SPLIT" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${ZC_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest Threads::Threads)
  set(env "QT_QPA_PLATFORM=offscreen;ZC_BIN_DIR=${CMAKE_BINARY_DIR}/bin;ZC_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  if(A_SPLIT)
    zc_home_guard()
    set(base ${CMAKE_CURRENT_BINARY_DIR}/${name}_split)
    file(GENERATE OUTPUT ${base}.cmake CONTENT
"include([==[${PROJECT_SOURCE_DIR}/cmake/SplitTests.cmake]==])
zc_split_cases(NAME [==[${name}]==] PROGRAM [==[$<TARGET_FILE:${name}>]==] CMAKE [==[${CMAKE_COMMAND}]==]
  HOMES [==[${ZC_TEST_HOMES}]==] WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==] TIMEOUT [==[${A_TIMEOUT}]==]
  CASES_FILE [==[${base}_cases.txt]==] LIST_FILE [==[${base}.cmake]==]
  ENV [==[${env}]==] LABELS [==[${A_LABELS}]==])
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}.cmake)
    return()
  endif()
  add_test(NAME ${name} COMMAND ${name})
  zc_test_home(${name} home)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env};${home}" TIMEOUT ${A_TIMEOUT})
  if(A_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}")
  endif()
endfunction()

# zc_fuzzer(name SOURCES ... LIBS ... [CORPUS dir])
# The source defines LLVMFuzzerTestOneInput. With ZC_FUZZ (clang) it becomes a
# libFuzzer binary; otherwise a replay program that CTest runs over the corpus.
function(zc_fuzzer name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${ZC_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  if(ZC_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/ReplayMain.cpp)
    if(A_CORPUS)
      add_test(NAME ${name} COMMAND ${name} ${A_CORPUS})
      zc_test_home(${name} home)
      set_tests_properties(${name} PROPERTIES LABELS "fuzz" ENVIRONMENT "${home}")
    endif()
  endif()
endfunction()

# AUTOMOC for a target with globbed headers. moc's incremental step does not
# notice a header that is new, so a changed header list discards its stamp.
function(zc_moc_on target headers)
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}-moc-inputs.txt)
  set(old "")
  if(EXISTS ${list_file})
    file(READ ${list_file} old)
  endif()
  if(NOT old STREQUAL "${headers}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
    file(WRITE ${list_file} "${headers}")
  endif()
endfunction()

# zc_add_children(dir) : adds every folder below dir that has a CMakeLists.txt.
function(zc_add_children dir)
  file(GLOB children LIST_DIRECTORIES true ${dir}/*)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# zc_subsystem(name [WINGS ...] [CORE_LIBS ...] [CORE_PRIVATE_LIBS ...] [UI_LIBS ...])
# The headless core is every *.cpp in the folder and in each wing (a
# sub-folder that is one part of the subsystem), library zc_<name>; widgets
# live in ui/*.cpp and <wing>/ui/*.cpp (library zc_<name>_ui). Globbed, so
# adding a file needs no edit here. CORE_PRIVATE_LIBS are used by the core's
# implementation only and do not reach the libraries' users.
function(zc_subsystem name)
  cmake_parse_arguments(A "" "" "WINGS;CORE_LIBS;CORE_PRIVATE_LIBS;UI_LIBS" ${ARGN})
  set(dirs ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(wing ${A_WINGS})
    list(APPEND dirs ${CMAKE_CURRENT_SOURCE_DIR}/${wing})
  endforeach()
  set(core "")
  set(ui "")
  set(core_h "")
  set(ui_h "")
  foreach(d ${dirs})
    # Headers are listed too, so a new Q_OBJECT header is always run through moc.
    file(GLOB c CONFIGURE_DEPENDS ${d}/*.cpp)
    file(GLOB u CONFIGURE_DEPENDS ${d}/ui/*.cpp)
    file(GLOB ch CONFIGURE_DEPENDS ${d}/*.h)
    file(GLOB uh CONFIGURE_DEPENDS ${d}/ui/*.h)
    list(APPEND core ${c})
    list(APPEND ui ${u})
    list(APPEND core_h ${ch})
    list(APPEND ui_h ${uh})
  endforeach()
  if(core)
    zc_library(zc_${name} SOURCES ${core} ${core_h} PUBLIC_LIBS ${A_CORE_LIBS} LIBS ${A_CORE_PRIVATE_LIBS})
  else()
    add_library(zc_${name} INTERFACE)
    target_include_directories(zc_${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(zc_${name} INTERFACE ${A_CORE_LIBS})
  endif()
  if(ui)
    zc_library(zc_${name}_ui SOURCES ${ui} ${ui_h} PUBLIC_LIBS zc_${name} Qt6::Widgets ${A_UI_LIBS})
    zc_moc_on(zc_${name}_ui "${ui_h}")
  else()
    add_library(zc_${name}_ui INTERFACE)
    target_link_libraries(zc_${name}_ui INTERFACE zc_${name} Qt6::Widgets ${A_UI_LIBS})
  endif()
  if(core)
    zc_moc_on(zc_${name} "${core_h}")
  endif()
  # Programs of the subsystem live in sub-folders (of the folder or of a
  # wing) with a CMakeLists.txt.
  foreach(d ${dirs})
    zc_add_children(${d})
  endforeach()
endfunction()
