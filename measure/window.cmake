# The main window (TFormMain) and its widgets, the two spectrum displays
# among them, and the compare window (TFormCompare): a Qt Widgets library
# that the program entry links. Included by measure/CMakeLists.txt.
set(_w ${CMAKE_CURRENT_LIST_DIR})
# hg_add_measure_window(NAME SPECTRUM): the window library on the given
# spectrum display library. hg_measure_window (on hg_spectrum) is the
# program's; hg_measure_window_testhooks (on hg_spectrum_testhooks) serves
# tests that drive the window and also use the display's test hooks.
function(hg_add_measure_window name spectrum)
  add_library(${name} STATIC
    ${_w}/Main.h ${_w}/Main.cpp
    ${_w}/AmplifySlider.h ${_w}/AmplifySlider.cpp
    ${_w}/AutoSizeLabel.h ${_w}/AutoSizeLabel.cpp
    ${_w}/ClientArea.h ${_w}/ClientArea.cpp
    ${_w}/CompareWindow.h ${_w}/CompareWindow.cpp
    ${_w}/SpectrumPlot.h ${_w}/SpectrumPlot.cpp
    ${_w}/CaptureTap.h ${_w}/CaptureTap.cpp
    ${_w}/DeviceComboBox.h ${_w}/DeviceComboBox.cpp
    ${_w}/ErrorBox.h ${_w}/ErrorBox.cpp
    ${_w}/TextFit.h ${_w}/TextFit.cpp
  )
  # Includes read "measure/...", "app/..." and "audio/hushcapture.h".
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${_w})
  target_link_libraries(${name} PUBLIC hg_measure_window_logic hg_measure_core hg_noise_analysis hg_app_core ${spectrum} hushcapture Qt6::Widgets)
  target_compile_definitions(${name} PRIVATE HG_HOMEPAGE_URL="${HG_HOMEPAGE_URL}")
endfunction()
hg_add_measure_window(hg_measure_window hg_spectrum)
if(HG_BUILD_TESTS)
  hg_add_measure_window(hg_measure_window_testhooks hg_spectrum_testhooks)
endif()

# The window's pure logic (slider arithmetic, first placement, error texts):
# no widget and no display, Qt Core strings only.
add_library(hg_measure_window_logic STATIC
  ${_w}/SliderScale.h ${_w}/SliderScale.cpp
  ${_w}/WindowPlacement.h ${_w}/WindowPlacement.cpp
  ${_w}/DeviceErrors.h ${_w}/DeviceErrors.cpp
)
target_include_directories(hg_measure_window_logic PUBLIC ${PROJECT_SOURCE_DIR} ${_w})
target_link_libraries(hg_measure_window_logic PUBLIC Qt6::Core)
unset(_w)
