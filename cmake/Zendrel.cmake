# Build helpers shared by every folder.
option(ZD_BUILD_TESTS "Build the tests" ON)
option(ZD_BUILD_BENCH "Build the benchmarks" OFF)
option(ZD_ASAN "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ZD_TSAN "Build everything with ThreadSanitizer" OFF)
option(ZD_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

if(ZD_ASAN AND ZD_TSAN)
  message(FATAL_ERROR "ZD_ASAN and ZD_TSAN cannot be combined")
endif()

add_compile_options(-Wall -Wextra)
if(ZD_ASAN)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ZD_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(ZD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZD_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  # Everything is instrumented for coverage; only fuzz targets get the driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# zd_add_subdirs(dir...): adds each folder that has a CMakeLists.txt.
function(zd_add_subdirs)
  foreach(d IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/CMakeLists.txt)
      add_subdirectory(${d})
    endif()
  endforeach()
endfunction()

# zd_component(<name> DELIVERABLE <vukc|kevrin|sulmo|zendrel|none>
#              SOURCES ... [PUBLIC_INCLUDES ...] [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# A static, position-independent part. Tests link parts directly; the shared
# deliverable takes every part whole, so only symbols marked for export leave it.
function(zd_component name)
  cmake_parse_arguments(A "" "DELIVERABLE" "SOURCES;PUBLIC_INCLUDES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${A_PUBLIC_INCLUDES})
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  if(A_DELIVERABLE AND NOT A_DELIVERABLE STREQUAL "none")
    set_property(GLOBAL APPEND PROPERTY ZD_PARTS_${A_DELIVERABLE} ${name})
  endif()
endfunction()

# zd_public_headers(<deliverable> header...): headers (relative to the calling
# folder) that programs of the deliverable include; they are copied into
# include/<deliverable>/ beside the library in the build tree.
function(zd_public_headers deliverable)
  foreach(h IN LISTS ARGN)
    set_property(GLOBAL APPEND PROPERTY ZD_HEADERS_${deliverable} ${CMAKE_CURRENT_SOURCE_DIR}/${h})
  endforeach()
endfunction()

function(_zd_headers name)
  get_property(headers GLOBAL PROPERTY ZD_HEADERS_${name})
  if(NOT headers)
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/include/${name})
  set(copies)
  foreach(h IN LISTS headers)
    get_filename_component(base ${h} NAME)
    add_custom_command(OUTPUT ${dir}/${base}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${h} ${dir}/${base}
      DEPENDS ${h} VERBATIM)
    list(APPEND copies ${dir}/${base})
  endforeach()
  add_custom_target(${name}_headers ALL DEPENDS ${copies})
  add_dependencies(${name} ${name}_headers)
endfunction()

function(_zd_shared name)
  get_property(parts GLOBAL PROPERTY ZD_PARTS_${name})
  add_library(${name} SHARED ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  if(parts)
    target_link_libraries(${name} PRIVATE -Wl,--whole-archive ${parts} -Wl,--no-whole-archive)
    # Consumers see the parts' public include folders and dependencies.
    foreach(p IN LISTS parts)
      target_include_directories(${name} INTERFACE $<TARGET_PROPERTY:${p},INTERFACE_INCLUDE_DIRECTORIES>)
    endforeach()
  endif()
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
  _zd_headers(${name})
endfunction()

function(zd_assemble_deliverables)
  _zd_shared(vukc)
  _zd_shared(kevrin)
  target_link_libraries(kevrin PUBLIC vukc)
  _zd_shared(sulmo)
  get_property(zparts GLOBAL PROPERTY ZD_PARTS_zendrel)
  add_executable(zendrel ${CMAKE_SOURCE_DIR}/app/main.cpp)
  target_link_libraries(zendrel PRIVATE ${zparts} zendrel_thread_stacks kevrin sulmo Qt5::Widgets)
endfunction()

# zd_add_gtest(<name> LABEL <label> SOURCES ... [LIBS ...] [TSAN] [TIMEOUT s] [DISCOVER_FILTER f])
# One GoogleTest binary; each case becomes its own CTest test carrying <label>.
# TSAN marks binaries that the ThreadSanitizer pass of the test run builds and runs.
# DISCOVER_FILTER (a --gtest_filter) leaves out cases that another case of the
# binary runs itself (for example inside a network namespace it made).
include(GoogleTest)
find_package(GTest REQUIRED)
function(zd_add_gtest name)
  cmake_parse_arguments(A "TSAN" "LABEL;TIMEOUT;DISCOVER_FILTER" "SOURCES;LIBS;LABELS" ${ARGN})
  if(A_TSAN)
    list(APPEND A_LABELS tsan)
    set_property(GLOBAL APPEND PROPERTY ZD_TSAN_TARGETS ${name})
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  # gtest_discover_tests splits list-valued properties, so labels and the
  # environment are set by a script that CTest reads after the discovered list.
  set(filter)
  if(A_DISCOVER_FILTER)
    set(filter TEST_FILTER ${A_DISCOVER_FILTER})
  endif()
  gtest_discover_tests(${name} TEST_LIST ${name}_TESTS ${filter}
    PROPERTIES TIMEOUT ${A_TIMEOUT}
    DISCOVERY_TIMEOUT 60)
  set(labels ${A_LABEL} ${A_LABELS})
  set(props ${CMAKE_CURRENT_BINARY_DIR}/${name}_props.cmake)
  file(WRITE ${props}
    "if(DEFINED ${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\"\n"
    "    ENVIRONMENT \"QT_QPA_PLATFORM=offscreen;ZD_SOURCE_DIR=${CMAKE_SOURCE_DIR};ZD_BINARY_DIR=${CMAKE_BINARY_DIR}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props})
endfunction()

# zd_add_fuzzer(<name> SOURCES ... LIBS ...): built only with ZD_FUZZ.
# Its seed corpus is committed beside it in corpus/<name>/ (never empty:
# tests/fuzz_common/make_seeds.py writes it) with, for text formats, a
# dictionary corpus/<name>.dict. The bounded run starts from the seeds and
# writes what it finds into a folder of the build, so the tree stays as it is.
function(zd_add_fuzzer name)
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  file(GLOB seed_files ${seeds}/*)
  if(NOT seed_files)
    message(FATAL_ERROR "fuzz target ${name} has no seed corpus in ${seeds}")
  endif()
  if(NOT ZD_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fuzz_common)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY ZD_FUZZERS ${name})
  set(found ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${found})
  set(dict)
  if(EXISTS ${seeds}.dict)
    set(dict -dict=${seeds}.dict)
  endif()
  # A fixed seed keeps the run repeatable; longer runs are done by hand.
  add_test(NAME ${name} COMMAND ${name} -seed=1 -max_total_time=20 -rss_limit_mb=2048 -timeout=10
                               ${dict} ${found} ${seeds})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 120)
endfunction()

# Lists of targets that the sanitizer and fuzz passes build, one name a line.
function(zd_write_target_lists)
  get_property(t GLOBAL PROPERTY ZD_TSAN_TARGETS)
  list(JOIN t "\n" tl)
  file(WRITE ${CMAKE_BINARY_DIR}/tsan-targets.txt "${tl}\n")
  get_property(f GLOBAL PROPERTY ZD_FUZZERS)
  list(JOIN f "\n" fl)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz-targets.txt "${fl}\n")
endfunction()
