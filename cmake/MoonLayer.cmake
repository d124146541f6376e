# moon_layer(<target> DIR <dir>... [EXCLUDE <dir>...] [DEPS <targets>...])
# One static library per layer, made of every source file under its folders
# except those under an EXCLUDE folder (a library of its own nested inside).
# Each folder's detail/ is a PRIVATE include path: the layer names its own
# internal headers by their bare name ("NativeCore.h"), which no other layer
# can resolve, so the build refuses that include elsewhere; the full path
# through src/ is refused by the layout test.
function(moon_layer target)
  cmake_parse_arguments(ARG "" "" "DIR;EXCLUDE;DEPS" ${ARGN})
  set(sources)
  foreach(dir ${ARG_DIR})
    file(GLOB_RECURSE dir_sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(APPEND sources ${dir_sources})
  endforeach()
  foreach(dir ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${dir}/")
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    foreach(dir ${ARG_DIR})
      target_include_directories(${target} PRIVATE ${dir}/detail)
    endforeach()
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# moon_tests(<dir> LABEL <label> [TIMEOUT <seconds>] DEPS <targets>...)
# Every <Name>Test.cpp under <dir> becomes its own test binary, so a file that
# does not build yet never holds back the others. TIMEOUT bounds each test.
# Tests of a layer see its private detail/ headers, as the layer does.
function(moon_tests dir)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "DEPS" ${ARGN})
  set(timeout)
  if(ARG_TIMEOUT)
    set(timeout TIMEOUT ${ARG_TIMEOUT})
  endif()
  file(GLOB test_sources CONFIGURE_DEPENDS ${dir}/*Test.cpp)
  file(GLOB support_sources CONFIGURE_DEPENDS ${dir}/support/*.cpp)
  foreach(src ${test_sources})
    get_filename_component(stem ${src} NAME_WE)
    set(exe ${ARG_LABEL}_${stem})
    add_executable(${exe} ${src} ${support_sources})
    target_link_libraries(${exe} PRIVATE ${ARG_DEPS} GTest::gtest_main GTest::gmock)
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${dir} ${dir}/support)
    string(REPLACE "${PROJECT_SOURCE_DIR}/tests/" "${PROJECT_SOURCE_DIR}/src/" layer_dir ${dir})
    target_include_directories(${exe} PRIVATE ${layer_dir}/detail)
    target_compile_definitions(${exe} PRIVATE
      MOON_LUALIB_DIR="${PROJECT_SOURCE_DIR}/lualib"
      MOON_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    gtest_discover_tests(${exe} PROPERTIES LABELS ${ARG_LABEL} ${timeout} DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()

# moon_benches(<dir> DEPS <targets>...): every <Name>Bench.cpp becomes bench_<Name>.
function(moon_benches dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB bench_sources CONFIGURE_DEPENDS ${dir}/*Bench.cpp)
  foreach(src ${bench_sources})
    get_filename_component(stem ${src} NAME_WE)
    add_executable(bench_${stem} ${src})
    target_link_libraries(bench_${stem} PRIVATE ${ARG_DEPS} benchmark::benchmark_main)
    target_compile_definitions(bench_${stem} PRIVATE MOON_LUALIB_DIR="${PROJECT_SOURCE_DIR}/lualib")
  endforeach()
endfunction()

# moon_link_check(<layer>): links every object of the layer's library, with
# only the layers it declares, into a throwaway executable, so that a call
# into a layer above fails the build instead of hiding in an unused object.
function(moon_link_check target)
  set(main ${CMAKE_CURRENT_BINARY_DIR}/${target}_link_check.cpp)
  file(WRITE ${main} "int main() { return 0; }\n")
  add_executable(${target}_link_check ${main})
  target_link_libraries(${target}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}>")
endfunction()
