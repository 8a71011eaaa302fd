# The running build goes into the release notes only (a new build recompiles one file).
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/Changelog.cpp PROPERTIES
                            COMPILE_DEFINITIONS "TEKSTOR_BUILD=\"${TEKSTOR_BUILD}\"")
# Where the updater reads the feed; no server is built in, so by default the check says it cannot
# read one. The settings key "updateFeedURL" takes this as its default.
set(TEKSTOR_UPDATE_FEED_URL "" CACHE STRING "https address of the update feed (…/tekstor/appcast.json)")
target_compile_definitions(TekstorCore PUBLIC TEKSTOR_UPDATE_FEED_URL="${TEKSTOR_UPDATE_FEED_URL}")
