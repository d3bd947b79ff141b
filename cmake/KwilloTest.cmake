# kwillo_add_test(<name> SOURCES <files...> LIBS <targets...> [MAIN <target>] [TZ <zone>] [ENV <VAR=value>...])
# Registers one GoogleTest executable with CTest, headless and in UTF-8. MAIN is
# the entry point library: kwillo_test_main (QCoreApplication) unless given;
# widget tests pass kwillo_gui_test_main (QApplication).
function(kwillo_add_test name)
  cmake_parse_arguments(T "" "TZ;MAIN" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  if(NOT T_MAIN)
    set(T_MAIN kwillo_test_main)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock kwillo_test_support ${T_MAIN})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  add_test(NAME ${name} COMMAND ${name})
  set(env "QT_QPA_PLATFORM=offscreen" "LANG=C.UTF-8" "LC_ALL=C.UTF-8"
          "KWILLO_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data")
  if(T_TZ)
    list(APPEND env "TZ=${T_TZ}")
  endif()
  list(APPEND env ${T_ENV})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300)
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
