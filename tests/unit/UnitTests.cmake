# GoogleTest from Debian's sources, built by the same cross compiler.
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Helpers and fixtures that unit tests use find their files through these paths.
file(TO_NATIVE_PATH "${CMAKE_BINARY_DIR}" SETUP_BUILD_DIR_NATIVE)

add_library(unitsupport STATIC ${CMAKE_CURRENT_LIST_DIR}/TestSupport.cpp)
# Tests may bind what the product binds at run time (version.dll and the like).
target_link_libraries(unitsupport PUBLIC setupcore gtest gmock version mstask)
target_compile_definitions(unitsupport PUBLIC
  SETUP_BUILD_DIR="${CMAKE_BINARY_DIR}" SETUP_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_include_directories(unitsupport PUBLIC ${CMAKE_CURRENT_LIST_DIR})

file(GLOB SETUP_UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
foreach(test_source ${SETUP_UNIT_TESTS})
  get_filename_component(test_name ${test_source} NAME_WE)
  add_executable(${test_name} ${test_source} $<TARGET_OBJECTS:setupres>)
  target_link_libraries(${test_name} PRIVATE unitsupport gtest_main)
  add_dependencies(${test_name} helpers fixtures setup)
  add_test(NAME ${test_name} COMMAND ${test_name} --gtest_color=no)
  set_tests_properties(${test_name} PROPERTIES TIMEOUT 300)
endforeach()

# These move the user's Favorites folder or ask for it: never side by side.
set_tests_properties(Properties_test InstallQueue_test PROPERTIES RESOURCE_LOCK user_shell_folders)
