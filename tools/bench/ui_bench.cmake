if(KWILLO_GUI)
  kwillo_bench(bench_ui SOURCES ui_bench.cpp LIBS kwillo_gui)
endif()
