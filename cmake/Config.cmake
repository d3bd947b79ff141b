# Build-time configuration. Every build that shares data with existing
# installations and with the mobile client must use the same content key seed
# and backup salt.
set(KWILLO_BASE_URL "https://sync.kwillo.app" CACHE STRING "Sync service base URL")
set(KWILLO_TURNSTILE_SITE_KEY "0x4AAAAAAAKwilloSiteKey00" CACHE STRING "Turnstile site key")
set(KWILLO_UPDATE_HOST "https://update.kwillo.app" CACHE STRING "Update host (scheme and host)")
set(KWILLO_CONTENT_KEY_SEED "kwillo-content-key-seed-027" CACHE STRING "Content key seed, 27 ASCII characters")
set(KWILLO_BACKUP_SALT "kwillo-backup-salt1" CACHE STRING "Backup salt, 19 ASCII bytes")

function(kwillo_check_ascii_length var expected)
  set(value "${${var}}")
  string(LENGTH "${value}" len)
  if(NOT len EQUAL expected)
    message(FATAL_ERROR "${var} must be ${expected} characters long, it has ${len}")
  endif()
  if(NOT value MATCHES "^[ -~]*$")
    message(FATAL_ERROR "${var} must hold printable ASCII characters only")
  endif()
endfunction()

function(kwillo_check_not_empty var)
  if("${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} must not be empty")
  endif()
  if("${${var}}" MATCHES "[\"\\\\]")
    message(FATAL_ERROR "${var} must not hold quotes or backslashes")
  endif()
endfunction()

kwillo_check_ascii_length(KWILLO_CONTENT_KEY_SEED 27)
kwillo_check_ascii_length(KWILLO_BACKUP_SALT 19)
kwillo_check_not_empty(KWILLO_BASE_URL)
kwillo_check_not_empty(KWILLO_TURNSTILE_SITE_KEY)
kwillo_check_not_empty(KWILLO_UPDATE_HOST)
if(KWILLO_CONTENT_KEY_SEED MATCHES "[\"\\\\]" OR KWILLO_BACKUP_SALT MATCHES "[\"\\\\]")
  message(FATAL_ERROR "the content key seed and the backup salt must not hold quotes or backslashes")
endif()

configure_file(${CMAKE_SOURCE_DIR}/app/build_config.h.in ${CMAKE_BINARY_DIR}/generated/build_config.h @ONLY)
