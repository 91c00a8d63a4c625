# The pair of test programs of an operation family:
#
#   kvq_family_tests(<name>
#     OPS <sources...>       # <name>_tests: the operations against the terminal
#                            # simulator (kvq_ops, kvq_sim, ...)
#     [CONTROL <sources...>] # <name>_control_tests: the same operations behind
#                            # the control's methods (kvq_control, the control
#                            # linked whole, hence a program of its own)
#   )
#
# Both get the simulator link and completion collectors of tests/support, and
# a main that gives each test process its own public folder (the operations
# write their temporary files there). The tests are discovered with the label
# `threaded` (run under TSan) and the desktop libraries' suppressions. A folder
# adds what only its programs need (OpenCV, another folder's header) to the
# targets afterwards.
function(kvq_family_tests name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "OPS;CONTROL")
  if(NOT arg_OPS)
    message(FATAL_ERROR "kvq_family_tests(${name}): OPS sources missing")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kvq_family_tests(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()

  add_executable(${name}_tests ${arg_OPS})
  target_link_libraries(${name}_tests PRIVATE kvq_test_main_private_public kvq_test_sim_link
                        kvq_test_support kvq_ops kvq_sim kvq_util kvq_devicelink GTest::gtest)
  set(programs ${name}_tests)

  if(arg_CONTROL)
    add_executable(${name}_control_tests ${arg_CONTROL})
    target_link_libraries(${name}_control_tests PRIVATE kvq_test_main_private_public
                          kvq_test_sim_link kvq_test_support kvq_control kvq_sim GTest::gtest)
    list(APPEND programs ${name}_control_tests)
  endif()

  foreach(program ${programs})
    gtest_discover_tests(${program} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS threaded TIMEOUT 300
      ENVIRONMENT "${KVQ_DESKTOP_LEAKS_ENV}")
  endforeach()
endfunction()
