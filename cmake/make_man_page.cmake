# Turns one scdoc manual page source into a gzipped roff page:
#   cmake -DSCDOC=... -DGZIP=... -DSOURCE=x.1.scd -DOUTPUT=x.1.gz -DVERSION=... -P make_man_page.cmake
# The version is filled in here rather than at configure time, so that an
# edit of the page rebuilds it without configuring again.
file(READ ${SOURCE} text)
string(REPLACE "@PROJECT_VERSION@" "${VERSION}" text "${text}")
string(REGEX REPLACE "\\.gz$" "" roff ${OUTPUT})
file(WRITE ${roff}.scd "${text}")
execute_process(COMMAND ${SCDOC} INPUT_FILE ${roff}.scd OUTPUT_FILE ${roff} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "scdoc failed on ${SOURCE}")
endif()
# -n keeps the name and time out of the header, so the same page gives the
# same bytes on every build.
execute_process(COMMAND ${GZIP} -9nf ${roff} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${roff}")
endif()
file(REMOVE ${roff}.scd)
