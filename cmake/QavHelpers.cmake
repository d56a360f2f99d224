# qav_add_test(<name> SOURCES <files...> [LIBS <targets...>])
# One Qt Test executable per unit or small group of units, registered with CTest.
# Tests run headless and in a temporary home unless they choose their own.
function(qav_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE qavcore Qt6::Test ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QAV_BIN_DIR=${QAV_BIN_DIR};QAV_SOURCE_DIR=${CMAKE_SOURCE_DIR};QAVSIM_MAC_BASE=025141560000")
  add_dependencies(${name} qav_data_db)
endfunction()
