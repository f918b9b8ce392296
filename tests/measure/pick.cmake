# The window's device choice against the private server: the held average
# right after a pick, and picks while the server does not answer. Included
# by tests/measure/CMakeLists.txt, beside window.cmake.
set(_p ${CMAKE_CURRENT_LIST_DIR})
hg_add_gtest(hg_measure_window_pick_test
  SOURCES ${_p}/MainWindowPickTest.cpp ${_p}/WindowTestApp.h ${_p}/WindowTestSupport.h
  LIBS hg_measure_window hg_test_signals Qt6::Widgets
  LABELS pulse)
set_tests_properties(hg_measure_window_pick_test PROPERTIES LABELS "display;pulse" RESOURCE_LOCK "pulse;display")
target_include_directories(hg_measure_window_pick_test PRIVATE ${_p})
# Qt's "signals" keyword would turn the signal helpers' namespace into "public".
target_compile_definitions(hg_measure_window_pick_test PRIVATE QT_NO_KEYWORDS)
# Qt's own threads hand data over through atomics the sanitizer cannot see
# (as for the other window tests); our own code stays checked.
set_property(TEST hg_measure_window_pick_test APPEND PROPERTY ENVIRONMENT_MODIFICATION
  "TSAN_OPTIONS=path_list_append:ignore_noninstrumented_modules=1")
unset(_p)
