# What `cmake --install` puts where: the two programs, their manual pages,
# bash completions, the demo disk and the documents. Everything goes below
# the prefix, so `--prefix ~/.local` gives a working user installation:
# man and bash-completion both look below ~/.local/share.
include(GNUInstallDirs)

# Both programs report the project's version, the one the package carries,
# and are bound at load time, as Debian links its programs, so that their
# relocation tables are read-only from the start.
foreach(program glimo-install kvf)
  target_compile_definitions(${program} PRIVATE GLIMO_VERSION="${PROJECT_VERSION}")
  target_link_options(${program} PRIVATE -Wl,-z,relro,-z,now)
endforeach()

# kvf is often run once per archive from scripts, where its start-up is a
# good part of the time: binding the shared C++ runtime's own symbols took
# two thirds of the 2.5 million instructions of `kvf --version`, about half
# a millisecond. With the runtime built in (1.6 MB more) only the C library
# is bound. Sanitizer builds keep the shared runtime, which their own
# replacements of the allocator expect.
if(GLIMO_STATIC_CXX_RUNTIME AND NOT GLIMO_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_link_options(kvf PRIVATE -static-libstdc++ -static-libgcc)
endif()

# The manual pages are written once, as scdoc sources, and turned into roff
# at build time.
find_program(SCDOC scdoc REQUIRED)
find_program(GZIP gzip REQUIRED)
set(glimo_man_pages)
foreach(page glimo-install.1 kvf.1)
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/docs/man/${page}.scd)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -DSCDOC=${SCDOC} -DGZIP=${GZIP} -DSOURCE=${source} -DOUTPUT=${output}
            -DVERSION=${PROJECT_VERSION} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/make_man_page.cmake
    DEPENDS ${source} ${CMAKE_CURRENT_SOURCE_DIR}/cmake/make_man_page.cmake
    COMMENT "Making the manual page ${page}")
  list(APPEND glimo_man_pages ${output})
endforeach()
add_custom_target(man_pages DEPENDS ${glimo_man_pages})

# A plain build makes everything the install rules name.
add_custom_target(install_data ALL)
add_dependencies(install_data man_pages demo_disk)

install(TARGETS glimo-install kvf RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
install(FILES ${glimo_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
install(FILES completions/glimo-install completions/kvf
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT programs)
install(FILES ${demo_disk}/ZUZURI.KVF ${demo_disk}/GREADME.1ST
        DESTINATION ${CMAKE_INSTALL_DATADIR}/glimo-install/demo COMPONENT programs)
# GNUInstallDirs would name the folder after the CMake project (with an
# underscore); the programs and the package are glimo-install.
set(glimo_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/glimo-install)
install(FILES README.md DESTINATION ${glimo_doc_dir} COMPONENT programs)
install(FILES LICENSE DESTINATION ${glimo_doc_dir} COMPONENT licence)
