# cmake -DSOURCE_DIR=<this folder> -DINSTALL_DIR=<folder in the build tree> -P install.cmake
# Installs the pinned playwright-core from the npm registry into INSTALL_DIR
# (npm ci against the committed lock file), once per pinned version.
cmake_minimum_required(VERSION 3.25)

file(READ "${SOURCE_DIR}/package.json" manifest)
string(JSON pinned GET "${manifest}" dependencies playwright-core)

set(installed_manifest "${INSTALL_DIR}/node_modules/playwright-core/package.json")
if(EXISTS "${installed_manifest}")
  file(READ "${installed_manifest}" installed)
  string(JSON installed_version GET "${installed}" version)
  if(installed_version STREQUAL pinned)
    message(STATUS "playwright-core ${pinned} is installed in ${INSTALL_DIR}")
    return()
  endif()
endif()

find_program(NPM_EXECUTABLE npm)
if(NOT NPM_EXECUTABLE)
  message(FATAL_ERROR "npm is needed to install playwright-core for the browser test (scripts/install-deps.sh)")
endif()

file(MAKE_DIRECTORY "${INSTALL_DIR}")
file(COPY "${SOURCE_DIR}/package.json" "${SOURCE_DIR}/package-lock.json" DESTINATION "${INSTALL_DIR}")
message(STATUS "Installing playwright-core ${pinned} into ${INSTALL_DIR}")
# The browser is Debian's chromium: playwright must not fetch one of its own.
set(ENV{PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD} 1)
execute_process(
  COMMAND "${NPM_EXECUTABLE}" ci --no-audit --no-fund --loglevel=error
  WORKING_DIRECTORY "${INSTALL_DIR}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "npm ci failed (${result}): playwright-core ${pinned} could not be installed")
endif()
