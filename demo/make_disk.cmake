# Packs the demo distribution disk: GREADME.1ST is copied as it is, and the
# game's files go into ZUZURI.KVF, packed by our own archiver. Members keep
# their files' times, so the files are packed from copies that all carry one
# fixed date: the archive is then the same whenever and wherever the sources
# were checked out, and so is the package that holds it.
set(demo_date "1994-09-30 12:00:00")
file(MAKE_DIRECTORY ${DEST})
file(REMOVE ${DEST}/ZUZURI.KVF)
file(COPY ${SRC}/GREADME.1ST DESTINATION ${DEST})
set(members GLIMO.EXE GLIMO.RSC GMANUAL.DOC BRIDGE.GLM DESERT.GLM FOREST.GLM GARDEN.GLM MEADOW.GLM TEMPLE.GLM)
set(staging ${DEST}.staging)
file(REMOVE_RECURSE ${staging})
file(MAKE_DIRECTORY ${staging})
foreach(member ${members})
  file(COPY ${SRC}/${member} DESTINATION ${staging})
endforeach()
execute_process(COMMAND touch -d ${demo_date} ${members} WORKING_DIRECTORY ${staging}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "touch failed: ${result}")
endif()
execute_process(COMMAND ${KVF} add ${DEST}/ZUZURI.KVF ${members} WORKING_DIRECTORY ${staging}
                RESULT_VARIABLE result)
file(REMOVE_RECURSE ${staging})
if(NOT result EQUAL 0)
  message(FATAL_ERROR "kvf add failed: ${result}")
endif()
