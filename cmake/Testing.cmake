# GoogleTest is built from Debian's sources so that the same version serves
# the native build and the mingw cross build.
set(LUMAGLIDE_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
# Only the tests need it: configure with -DBUILD_TESTING=OFF (as scripts/demo
# does) to build the programs and plug-ins without it.
if(BUILD_TESTING)
  if(NOT EXISTS ${LUMAGLIDE_GTEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "The tests need GoogleTest's sources in ${LUMAGLIDE_GTEST_SOURCE}: "
      "run scripts/install-deps test, or configure with -DBUILD_TESTING=OFF")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${LUMAGLIDE_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

# The kernel sets that a CTest entry per set forces through LUMAGLIDE_KERNELS.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(LUMAGLIDE_KERNEL_SETS reference avx2 avx512bw avx512vbmi)
else()
  set(LUMAGLIDE_KERNEL_SETS reference)
endif()

# One CTest test per executable: under Wine every process start costs seconds.
function(lumaglide_add_test name)
  add_executable(${name} ${ARGN} ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp)
  target_link_libraries(${name} PRIVATE GTest::gtest lumaglide_warnings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
endfunction()

# A test program that runs the engine: its main selects the kernel set, and it
# has one CTest entry per set, `name`_`set`, with LUMAGLIDE_KERNELS forcing it.
# An entry whose set the CPU does not run exits 77 and says Skipped.
function(lumaglide_add_kernel_test name)
  add_executable(${name} ${ARGN} ${PROJECT_SOURCE_DIR}/tests/support/kernels_main.cpp)
  target_link_libraries(${name} PRIVATE GTest::gtest lumaglide_warnings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  foreach(set IN LISTS LUMAGLIDE_KERNEL_SETS)
    add_test(NAME ${name}_${set} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name}_${set} PROPERTIES ENVIRONMENT "LUMAGLIDE_KERNELS=${set}" SKIP_RETURN_CODE 77)
  endforeach()
endfunction()
