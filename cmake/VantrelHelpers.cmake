# vantrel_add_test(<name> SOURCES <files...> [LIBS <targets...>] [ENV <k=v...>] [LABELS <labels...>] [SPLIT <part=filter...>])
# One GoogleTest executable per area, registered with CTest as one test.
#
# SPLIT <part>=<gtest filter>...: a program whose cases run for minutes is
# registered as one CTest test per part (<name>.<part>), so that the parts
# run side by side; every case must fall into one part.
function(vantrel_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ENV;LABELS;LOCKS;SPLIT" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE test_support ${T_LIBS})
  vantrel_use_test_pch(${name})
  set(tests "")
  if(T_SPLIT)
    foreach(part ${T_SPLIT})
      string(REPLACE "=" ";" pair "${part}")
      list(GET pair 0 label)
      list(GET pair 1 filter)
      add_test(NAME ${name}.${label} COMMAND ${name} --gtest_filter=${filter})
      list(APPEND tests ${name}.${label})
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name})
    set(tests ${name})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${tests} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_ENV)
    set_tests_properties(${tests} PROPERTIES ENVIRONMENT "${T_ENV}")
  endif()
  if(T_LABELS)
    set_tests_properties(${tests} PROPERTIES LABELS "${T_LABELS}")
  endif()
  # Shared facilities of the test session (e.g. "keyring": one Secret Service
  # for every test) are used by one test at a time.
  if(T_LOCKS)
    set_tests_properties(${tests} PROPERTIES RESOURCE_LOCK "${T_LOCKS}")
  endif()
endfunction()

# vantrel_add_testkit(<name> SOURCES <files...> INCLUDE <dir> [LIBS <targets...>])
# Helpers that several test executables share, compiled once as a static
# library; <dir> holds their headers.
function(vantrel_add_testkit name)
  cmake_parse_arguments(K "" "INCLUDE" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${K_SOURCES})
  target_include_directories(${name} PUBLIC ${K_INCLUDE})
  target_link_libraries(${name} PUBLIC test_support ${K_LIBS})
  vantrel_use_test_pch(${name})
endfunction()

# Test code compiles against one precompiled header, built once in test_pch,
# and at -O1 in optimised builds: the code under test keeps its own level,
# and the tests' large table and assertion functions compile much faster.
function(vantrel_use_test_pch target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
  if(VANTREL_PCH)
    target_precompile_headers(${target} REUSE_FROM test_pch)
  endif()
endfunction()

# Every sub-folder with a CMakeLists.txt becomes part of the build, so a new
# test area or platform layer needs no edit of a shared file.
function(vantrel_add_subdirectories dir)
  file(GLOB children RELATIVE ${dir} CONFIGURE_DEPENDS ${dir}/*/CMakeLists.txt)
  list(SORT children)
  foreach(child ${children})
    get_filename_component(sub ${child} DIRECTORY)
    add_subdirectory(${sub})
  endforeach()
endfunction()

# Collects the link closure of a target (targets only).
function(_vantrel_link_closure target out)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue t)
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(libs ${t} LINK_LIBRARIES)
    get_target_property(ilibs ${t} INTERFACE_LINK_LIBRARIES)
    foreach(l IN LISTS libs ilibs)
      if(l AND NOT l MATCHES "NOTFOUND$")
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
        list(APPEND queue ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The app library talks to the runner only over channels: it must never link
# the runner nor the runner's native layers.
function(vantrel_check_app_isolation)
  set(forbidden runner_core Vantrel platform platform_capture platform_media platform_input
      platform_windows platform_audio_devices platform_updater platform_permissions)
  foreach(t App app_core app_records app_storage)
    _vantrel_link_closure(${t} closure)
    foreach(f ${forbidden})
      if(f IN_LIST closure)
        message(FATAL_ERROR "${t} must not link ${f}")
      endif()
    endforeach()
  endforeach()
endfunction()
