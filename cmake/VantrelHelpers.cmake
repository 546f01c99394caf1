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
  vantrel_moc_without_pch(${name})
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

# vantrel_add_gallery(<name> SOURCES <files...> [LIBS <targets...>])
# A program that renders screens for looking at them (PNGs into
# VANTREL_GALLERY_DIR), built beside the tests and never registered with
# CTest: it asserts nothing. scripts/galleries.sh runs every one.
function(vantrel_add_gallery name)
  cmake_parse_arguments(G "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${G_SOURCES})
  target_link_libraries(${name} PRIVATE test_support ${G_LIBS})
  vantrel_use_test_pch(${name})
  vantrel_moc_without_pch(${name})
  set_property(GLOBAL APPEND PROPERTY VANTREL_GALLERIES ${name})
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
  vantrel_moc_without_pch(${name})
endfunction()

# Test code compiles against one precompiled header, built once in test_pch,
# and unoptimised in optimised builds: the code under test keeps its own level,
# and the tests' large table and assertion functions compile much faster.
function(vantrel_use_test_pch target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O0>)
  if(VANTREL_PCH)
    target_precompile_headers(${target} REUSE_FROM test_pch)
  endif()
endfunction()

# A test target's moc file is almost always empty (few tests define a QObject
# of their own), and loading the precompiled header took most of its compile.
function(vantrel_moc_without_pch target)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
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

# Every program under dir that links app_core gets the multimedia library
# built as well: app_core loads it at run time, nothing links it.
function(vantrel_build_multimedia_with_app dir)
  _vantrel_targets_under(${dir} targets)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    _vantrel_link_closure(${t} closure)
    if("app_core" IN_LIST closure)
      add_dependencies(${t} VantrelMultimedia)
    endif()
  endforeach()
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

# vantrel_bind_locally(<target>): a shared library of ours that is cheap to
# load. Its references to its own functions, vtables and type information are
# resolved when it is linked (tools/link_binding_locally.sh says which and
# why), not looked up through every library loaded before it; its other data
# stays preemptible, one copy in the process. Everything stays exported: the
# tests link against the library's internals. Libraries it is linked with but
# does not use are left out of what it needs at load.
function(vantrel_bind_locally target)
  target_link_options(${target} PRIVATE -Wl,--as-needed -Wl,-Bsymbolic-functions)
  if(CMAKE_NM)
    set_property(TARGET ${target} PROPERTY CXX_LINKER_LAUNCHER
      sh ${PROJECT_SOURCE_DIR}/tools/link_binding_locally.sh
      ${CMAKE_CURRENT_BINARY_DIR}/${target}.dynamic-list ${CMAKE_NM} --)
  endif()
endfunction()

# Keeps every source with a file-local name out of the unity batches: an
# anonymous namespace, a static or const at namespace scope, a type, alias,
# macro or using-directive of its own. Two files of one batch would otherwise
# clash (most files have their own logger() and Metrics), or one would see the
# other's. Read at configure time: a file that gains such a name leaves its
# batch at the next cmake run.
function(vantrel_unity_keep_local_names dir)
  _vantrel_targets_under(${dir} targets)
  foreach(t ${targets})
    get_target_property(unity ${t} UNITY_BUILD)
    if(NOT unity)
      continue()
    endif()
    get_target_property(src_dir ${t} SOURCE_DIR)
    get_target_property(sources ${t} SOURCES)
    foreach(f ${sources})
      if(NOT f MATCHES "\\.(cpp|cc|cxx)$" OR f MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH f BASE_DIRECTORY ${src_dir} OUTPUT_VARIABLE path)
      get_property(known GLOBAL PROPERTY _vantrel_local_names_${path} SET)
      if(known)
        get_property(local GLOBAL PROPERTY _vantrel_local_names_${path})
      else()
        set(local OFF)
        if(EXISTS ${path})
          file(STRINGS ${path} hit LIMIT_COUNT 1 REGEX
            "^[ \t]*namespace[ \t]*{|^(static|constexpr|const|inline|typedef|template|struct|class|enum|union)[ \t<]|^using |^[ \t]*using namespace|^#[ \t]*(define|undef)|^Q_[A-Z_]+\\(")
          if(hit)
            set(local ON)
          endif()
        endif()
        set_property(GLOBAL PROPERTY _vantrel_local_names_${path} ${local})
      endif()
      if(local)
        set_source_files_properties(${path} TARGET_DIRECTORY ${t} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
endfunction()

# Every target defined under dir, its subdirectories included.
function(_vantrel_targets_under dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _vantrel_targets_under(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# vantrel_add_test_paths(): the folders of the checkout and the build for the
# tests and benchmarks (tests/support/TestPaths.h), in one generated file. An
# absolute path in a -D value is one that ccache cannot make relative to
# CCACHE_BASEDIR: every file that saw it would miss the cache in a clone in
# another folder. Defined once, by whichever of tests/ and bench/ comes first.
function(vantrel_add_test_paths)
  if(TARGET test_paths)
    return()
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/tests/support/TestPaths.cpp.in
                 ${PROJECT_BINARY_DIR}/test_paths/TestPaths.cpp @ONLY)
  add_library(test_paths STATIC ${PROJECT_BINARY_DIR}/test_paths/TestPaths.cpp)
  target_include_directories(test_paths PUBLIC ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(test_paths PUBLIC Qt6::Core)
  set_target_properties(test_paths PROPERTIES AUTOMOC OFF)
endfunction()

# vantrel_use_moc_cache(dir): every target under dir with automatic moc runs
# moc through tools/moc_cache.py, which keeps moc's outputs across build
# trees (the compiler cache does not see moc, and a fresh tree otherwise runs
# it over every header again).
function(vantrel_use_moc_cache dir)
  get_target_property(moc Qt6::moc IMPORTED_LOCATION)
  if(NOT moc)
    get_target_property(moc Qt6::moc LOCATION)
  endif()
  set(wrapper ${CMAKE_BINARY_DIR}/moc-cache)
  file(WRITE ${wrapper}.in "#!/bin/sh\nexec '${VANTREL_PYTHON3}' -S -E '${PROJECT_SOURCE_DIR}/tools/moc_cache.py' '${moc}' \"$@\"\n")
  file(COPY_FILE ${wrapper}.in ${wrapper} ONLY_IF_DIFFERENT)
  file(CHMOD ${wrapper} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  _vantrel_targets_under(${dir} targets)
  foreach(t ${targets})
    get_target_property(automoc ${t} AUTOMOC)
    if(automoc)
      set_target_properties(${t} PROPERTIES AUTOMOC_EXECUTABLE ${wrapper})
    endif()
  endforeach()
endfunction()

# vantrel_skip_needless_moc(dir): a target under dir whose sources (and the
# headers automatic moc would pair with them) declare no Q_OBJECT or the like
# builds without automatic moc: most test programs and benchmarks define no
# QObject, and their moc step and empty moc file cost more than their link.
# The files read here make the next build run cmake again when they change,
# so a new Q_OBJECT gets its moc.
function(vantrel_skip_needless_moc dir)
  _vantrel_targets_under(${dir} targets)
  set(watched "")
  foreach(t ${targets})
    get_target_property(automoc ${t} AUTOMOC)
    get_target_property(type ${t} TYPE)
    if(NOT automoc OR type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    get_target_property(src_dir ${t} SOURCE_DIR)
    get_target_property(sources ${t} SOURCES)
    set(files "")
    foreach(f ${sources})
      if(f MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH f BASE_DIRECTORY ${src_dir} NORMALIZE OUTPUT_VARIABLE path)
      if(NOT EXISTS ${path} OR path MATCHES "^${CMAKE_BINARY_DIR}/")
        continue()
      endif()
      list(APPEND files ${path})
      if(path MATCHES "\\.(cpp|cc|cxx)$")
        cmake_path(REMOVE_EXTENSION path LAST_ONLY OUTPUT_VARIABLE stem)
        foreach(suffix .h .hpp _p.h)
          if(EXISTS ${stem}${suffix})
            list(APPEND files ${stem}${suffix})
          endif()
        endforeach()
      endif()
    endforeach()
    set(needs_moc OFF)
    foreach(path ${files})
      file(STRINGS ${path} hit LIMIT_COUNT 1 REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA")
      if(hit)
        set(needs_moc ON)
        break()
      endif()
    endforeach()
    if(NOT needs_moc)
      set_target_properties(${t} PROPERTIES AUTOMOC OFF)
      list(APPEND watched ${files})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES watched)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${watched})
endfunction()
