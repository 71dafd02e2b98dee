# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE): without a SOURCE_DATE_EPOCH of its
# own, the package takes the stamp the build was configured with, so that every member of every
# package of the same sources carries the same time. A zip also keeps each member's time as a
# DOS date and time in local time, so the time zone is fixed too.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_QORL_SOURCE_DATE_EPOCH}")
endif()
set(ENV{TZ} UTC0)
