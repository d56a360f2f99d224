# Labels of the tests that cannot run everywhere or take long, so that `ctest -L` / `-LE` can
# choose: root (skipped without root), netns (makes network namespaces; root too), slow (runs
# over 20 s on a 2-core machine; they start first, so that they do not end a parallel run alone).
set(QAV_ROOT_TESTS tst_privilege_refusal tst_devlist_icmp_refusal tst_package)
set(QAV_NETNS_TESTS tst_broadcast_netns tst_upgrade_netns tst_frmdevfwup_netns
                    tst_mainwindow_netns tst_qavsim_boot_netns tst_upgrade_fleet_netns)
set(QAV_SLOW_TESTS tst_package tst_cli_serial tst_cli_network tst_upgrade_fleet_netns)

# qav_label_test(<name>): gives a test its labels from the lists above.
function(qav_label_test name)
  set(labels)
  if(name IN_LIST QAV_ROOT_TESTS)
    list(APPEND labels root)
  endif()
  if(name IN_LIST QAV_NETNS_TESTS)
    list(APPEND labels netns root)
  endif()
  if(name IN_LIST QAV_SLOW_TESTS)
    list(APPEND labels slow)
    set_property(TEST ${name} PROPERTY COST 1000)
  endif()
  if(labels)
    list(REMOVE_DUPLICATES labels)
    set_property(TEST ${name} APPEND PROPERTY LABELS ${labels})
  endif()
endfunction()

# qav_add_test(<name> SOURCES <files...> [LIBS <targets...>])
# One Qt Test executable per unit or small group of units, registered with CTest.
# Tests run headless and in a temporary home unless they choose their own.
function(qav_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE qavcore Qt6::Test ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
  qav_test_target(${name})
  qav_reuse_pch(${name})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QAV_BIN_DIR=${QAV_BIN_DIR};QAV_SOURCE_DIR=${CMAKE_SOURCE_DIR};QAVSIM_MAC_BASE=025141560000")
  qav_label_test(${name})
  add_dependencies(${name} qav_data_db)
endfunction()
