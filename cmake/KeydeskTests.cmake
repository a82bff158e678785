# keydesk_module_tests(<module> COMMANDS <sources> WINDOW <sources> [LIBS <targets>])
#
# The two test programs every card module has: its commands against the
# fakes (GoogleTest) and its window headless (Qt Test), both linking the
# module's library kd_<module>.
function(keydesk_module_tests module)
  cmake_parse_arguments(arg "" "" "COMMANDS;WINDOW;LIBS" ${ARGN})

  add_executable(${module}_command_tests ${arg_COMMANDS})
  target_link_libraries(${module}_command_tests PRIVATE kd_${module} kd_fakes ${arg_LIBS}
    GTest::gtest_main keydesk_options)
  gtest_discover_tests(${module}_command_tests TEST_PREFIX ${module}.
    PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)

  add_executable(${module}_window_tests ${arg_WINDOW})
  set_target_properties(${module}_window_tests PROPERTIES AUTOMOC ON)
  target_link_libraries(${module}_window_tests PRIVATE kd_${module} kd_fakes ${arg_LIBS} Qt6::Test
    keydesk_options)
  add_test(NAME ${module}.window COMMAND ${module}_window_tests)
  set_tests_properties(${module}.window PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endfunction()
