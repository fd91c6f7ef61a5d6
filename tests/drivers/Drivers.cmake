# Driver programs: small Windows programs linked with the product's code that
# let the system tests run one component for real (a download, an install
# queue, a detection) under Wine, with servers and prefixes the tests control.
# Each tests/drivers/<name>.cpp becomes ${CMAKE_BINARY_DIR}/drivers/<name>.exe.
add_custom_target(drivers ALL)
file(GLOB SETUP_DRIVER_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
foreach(driver_source ${SETUP_DRIVER_SOURCES})
  get_filename_component(driver_name ${driver_source} NAME_WE)
  # A driver with a resource script of its own (another manifest, say) takes it
  # in place of the program's resources.
  set(driver_resources $<TARGET_OBJECTS:setupres>)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${driver_name}.rc)
    set(driver_resources ${CMAKE_CURRENT_LIST_DIR}/${driver_name}.rc)
  endif()
  add_executable(driver_${driver_name} ${driver_source} ${driver_resources})
  set_target_properties(driver_${driver_name} PROPERTIES OUTPUT_NAME ${driver_name}
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/drivers)
  target_link_options(driver_${driver_name} PRIVATE -municode)
  target_link_libraries(driver_${driver_name} PRIVATE setupcore)
  # The runtime support of setup.exe is tried in a program built as setup.exe is.
  if(driver_name STREQUAL "runtimesupport")
    target_sources(driver_${driver_name} PRIVATE ${CMAKE_SOURCE_DIR}/src/app/RuntimeSupport.cpp)
    target_compile_options(driver_${driver_name} PRIVATE ${SETUP_PRODUCT_OPTIONS})
  endif()
  add_dependencies(drivers driver_${driver_name})
endforeach()
