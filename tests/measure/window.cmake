# Tests of the main window (measure/window.cmake). Included by
# tests/measure/CMakeLists.txt.
set(_t ${CMAKE_CURRENT_LIST_DIR})
hg_add_gtest(hg_measure_window_logic_test
  SOURCES ${_t}/WindowLogicTest.cpp
  LIBS hg_measure_window_logic)

# The window on a real X display, with the private sound server's sources.
hg_add_gtest(hg_measure_window_test
  SOURCES ${_t}/MainWindowTest.cpp ${_t}/WindowTestApp.h
  LIBS hg_measure_window Qt6::Widgets
  LABELS pulse)
# hg_add_gtest takes one label at a time; the second one is added here.
set_tests_properties(hg_measure_window_test PROPERTIES LABELS "display;pulse" RESOURCE_LOCK "pulse;display")
target_include_directories(hg_measure_window_test PRIVATE ${_t})
target_compile_definitions(hg_measure_window_test PRIVATE HG_HOMEPAGE_URL="${HG_HOMEPAGE_URL}")

# Capture and readout end to end, with known signals on the private server.
# The compare window: runs on two noise sources, its verdict and report.
# The two spectrum displays in the window: drawing on the X display with
# Mesa, fed by captures of the private server.
foreach(t hg_measure_window_capture_test:MainWindowCaptureTest hg_measure_window_server_test:MainWindowServerTest
          hg_measure_window_spectrum_test:MainWindowSpectrumTest hg_measure_window_lost_test:MainWindowLostTest
          hg_measure_compare_window_test:CompareWindowTest)
  string(REPLACE ":" ";" t ${t})
  list(GET t 0 name)
  list(GET t 1 file)
  # The spectrum test shares the display tests' helpers, which are on the
  # display with its test hooks.
  if(name STREQUAL "hg_measure_window_spectrum_test")
    set(window_libs hg_measure_window_testhooks hg_spectrum_display_support)
  else()
    set(window_libs hg_measure_window)
  endif()
  hg_add_gtest(${name}
    SOURCES ${_t}/${file}.cpp ${_t}/WindowTestApp.h ${_t}/WindowTestSupport.h
    LIBS ${window_libs} hg_test_signals Qt6::Widgets
    LABELS pulse)
  set_tests_properties(${name} PROPERTIES LABELS "display;pulse" RESOURCE_LOCK "pulse;display")
  target_include_directories(${name} PRIVATE ${_t})
  # The signal helpers live in namespace hg::signals, which Qt's "signals"
  # keyword would turn into "public".
  target_compile_definitions(${name} PRIVATE QT_NO_KEYWORDS)
endforeach()

# The program itself, started as it is installed, found on the X display
# and closed there: libxcb (the X protocol library under Qt's xcb platform)
# finds its window and sends the close request.
pkg_check_modules(HG_XCB IMPORTED_TARGET xcb)
if(TARGET hushgauge AND HG_XCB_FOUND)
  hg_add_gtest(hg_measure_program_window_test
    SOURCES ${_t}/ProgramWindowTest.cpp ${_t}/WindowTestApp.h
    LIBS hg_app_core Qt6::Widgets PkgConfig::HG_XCB
    LABELS pulse)
  set_tests_properties(hg_measure_program_window_test PROPERTIES LABELS "display;pulse" RESOURCE_LOCK "pulse;display")
  target_include_directories(hg_measure_program_window_test PRIVATE ${_t} ${PROJECT_SOURCE_DIR})
  target_compile_definitions(hg_measure_program_window_test PRIVATE HG_PROGRAM="$<TARGET_FILE:hushgauge>")
  add_dependencies(hg_measure_program_window_test hushgauge)
  list(APPEND _hg_window_tests hg_measure_program_window_test)
endif()

# Under ThreadSanitizer, Qt's own threads (the xcb event reader, the thread
# pool, the glib dispatcher) hand data over through Qt's uninstrumented
# atomics and futexes, which the sanitizer cannot see; it is told to leave
# accesses made inside those uninstrumented libraries alone. Every access of
# our own code (the window, the capture library, the held peaks) stays
# checked.
foreach(name hg_measure_window_test hg_measure_window_capture_test hg_measure_window_server_test hg_measure_window_spectrum_test
             hg_measure_window_lost_test hg_measure_compare_window_test ${_hg_window_tests})
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT_MODIFICATION
    "TSAN_OPTIONS=path_list_append:ignore_noninstrumented_modules=1")
endforeach()

# Not a test: the tool of scripts/screenshot (docs/screenshot-window.png and
# docs/screenshot-spectrum.png).
add_executable(hg_window_screenshot ${_t}/WindowScreenshot.cpp)
target_link_libraries(hg_window_screenshot PRIVATE hg_measure_window hg_test_signals Qt6::Widgets)
target_compile_definitions(hg_window_screenshot PRIVATE QT_NO_KEYWORDS)
unset(_t)
unset(_hg_window_tests)

# The window's texts at every scale, on a private X display of its own.
if(TARGET hg_app_test_process)
  hg_add_gtest(hg_measure_window_text_fit_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TextFitTest.cpp
    LIBS hg_measure_window hg_app_test_process Qt6::Widgets
    LABELS display)
  target_include_directories(hg_measure_window_text_fit_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  set_property(TEST hg_measure_window_text_fit_test APPEND PROPERTY ENVIRONMENT_MODIFICATION
    "TSAN_OPTIONS=path_list_append:ignore_noninstrumented_modules=1")
endif()
