# The time a build of the package stands for, as Debian's reproducible
# builds take it: SOURCE_DATE_EPOCH from the environment when it gives one;
# else the last commit's time when the source folder is a git checkout of
# its own; else the date of the newest release in packaging/changelog. Every
# time that goes into the package is this one or earlier, so the same
# source gives the same bytes whenever it is built.
#
# Included by the project (the release date in the manual page and the
# metainfo) and by CPack's project configuration (the archive's times).

# vorlix_source_date_epoch(SOURCE_DIR OUT): OUT gets seconds since 1970.
function(vorlix_source_date_epoch source_dir out)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
      message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a number of seconds: '$ENV{SOURCE_DATE_EPOCH}'")
    endif()
    set(${out} "$ENV{SOURCE_DATE_EPOCH}" PARENT_SCOPE)
    return()
  endif()
  find_program(VORLIX_GIT git)
  if(VORLIX_GIT)
    # Only reading a time: the checkout's owner need not be the builder, so
    # git's ownership check, which guards against running a stranger's hooks
    # and settings, would only stop the same source from giving the same
    # time to another user.
    execute_process(
      COMMAND ${VORLIX_GIT} -c safe.directory=* -C ${source_dir} rev-parse --show-toplevel
      OUTPUT_VARIABLE top RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    # A source folder inside some other checkout (an unpacked tarball, say)
    # is not that checkout's.
    if(NOT failed)
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${source_dir}" here)
    endif()
    if(NOT failed AND top STREQUAL here)
      execute_process(
        COMMAND ${VORLIX_GIT} -c safe.directory=* -C ${source_dir} log -1 --format=%ct
        OUTPUT_VARIABLE epoch RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(NOT failed AND epoch MATCHES "^[0-9]+$")
        set(${out} ${epoch} PARENT_SCOPE)
        return()
      endif()
    endif()
  endif()
  vorlix_release_epoch(${source_dir} epoch)
  set(${out} ${epoch} PARENT_SCOPE)
endfunction()

# vorlix_release_epoch(SOURCE_DIR OUT): the newest release's time in
# packaging/changelog.
function(vorlix_release_epoch source_dir out)
  execute_process(
    COMMAND dpkg-parsechangelog -l ${source_dir}/packaging/changelog -S Timestamp
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "packaging/changelog gives no release time: '${epoch}'")
  endif()
  set(${out} ${epoch} PARENT_SCOPE)
endfunction()

# vorlix_utc_date(EPOCH OUT): OUT gets the day as YYYY-MM-DD, in UTC.
function(vorlix_utc_date epoch out)
  # string(TIMESTAMP) reads the time from SOURCE_DATE_EPOCH only.
  set(had FALSE)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(had TRUE)
    set(saved "$ENV{SOURCE_DATE_EPOCH}")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  string(TIMESTAMP day "%Y-%m-%d" UTC)
  if(had)
    set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  else()
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
  set(${out} ${day} PARENT_SCOPE)
endfunction()
