# The fair floor and the window-thread stall probe (bench/floor.sh, bench/stall.sh).
add_executable(floor_qt ${CMAKE_CURRENT_LIST_DIR}/floor_qt.cpp)
target_link_libraries(floor_qt PRIVATE kd_ui keydesk_options)

# Loaded with LD_PRELOAD into lock and read; never linked into them.
add_library(stall_probe SHARED ${CMAKE_CURRENT_LIST_DIR}/stall_probe.cpp)
target_link_libraries(stall_probe PRIVATE Qt6::Core keydesk_options)
