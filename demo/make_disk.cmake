# Packs the demo distribution disk: GREADME.1ST is copied as it is, and the
# game's files go into ZUZURI.KVF, packed by our own archiver.
file(MAKE_DIRECTORY ${DEST})
file(REMOVE ${DEST}/ZUZURI.KVF)
file(COPY ${SRC}/GREADME.1ST DESTINATION ${DEST})
set(members GLIMO.EXE GLIMO.RSC GMANUAL.DOC BRIDGE.GLM DESERT.GLM FOREST.GLM GARDEN.GLM MEADOW.GLM TEMPLE.GLM)
set(paths)
foreach(member ${members})
  list(APPEND paths ${SRC}/${member})
endforeach()
execute_process(COMMAND ${KVF} add ${DEST}/ZUZURI.KVF ${paths} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "kvf add failed: ${result}")
endif()
