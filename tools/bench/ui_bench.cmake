if(KWILLO_GUI)
  add_library(kwillo_bench_notes STATIC ${CMAKE_CURRENT_SOURCE_DIR}/notes_db.cpp)
  target_include_directories(kwillo_bench_notes PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(kwillo_bench_notes PUBLIC kwillo_core)

  kwillo_bench(bench_ui SOURCES ui_bench.cpp LIBS kwillo_gui kwillo_bench_notes)

  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # The program with a paint probe (the shipped kwillo has none), and the
    # floor it is measured against.
    add_executable(kwillo_probe ${CMAKE_SOURCE_DIR}/app/main.cpp ${CMAKE_CURRENT_SOURCE_DIR}/start_probe.cpp)
    target_include_directories(kwillo_probe PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(kwillo_probe PRIVATE kwillo_gui)
    add_executable(empty_window ${CMAKE_CURRENT_SOURCE_DIR}/empty_window.cpp)
    target_link_libraries(empty_window PRIVATE Qt6::Widgets)
    # Finds kwillo_probe and empty_window beside itself.
    kwillo_bench(bench_start SOURCES start_bench.cpp LIBS kwillo_bench_notes Qt6::Core)
    add_dependencies(bench_start kwillo_probe empty_window)
    # The in-process list figures once more on two cores (bench_start sets
    # the affinity of its children itself).
    set(KWILLO_BENCHES_TWO_CORES ${KWILLO_BENCHES_TWO_CORES} bench_ui CACHE INTERNAL "")
  endif()
endif()
