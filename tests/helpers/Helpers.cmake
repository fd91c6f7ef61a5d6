# Small Windows programs of our own that the tests run: a launcher that reports
# full 32-bit exit codes, a probe child process, a window driver, a registry tool.
add_custom_target(helpers ALL)
file(GLOB SETUP_HELPER_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
foreach(helper_source ${SETUP_HELPER_SOURCES})
  get_filename_component(helper_name ${helper_source} NAME_WE)
  add_executable(${helper_name} ${helper_source})
  set_target_properties(${helper_name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/helpers)
  target_link_options(${helper_name} PRIVATE -municode)
  target_link_libraries(${helper_name} PRIVATE kernel32 user32 advapi32 shell32 ole32 gdi32)
  add_dependencies(helpers ${helper_name})
endforeach()
