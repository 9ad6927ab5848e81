# What the Windows zip holds, in one folder: the programs (datfile's too when
# this build has it), a README.md for Windows users (cmake/windows-README.md),
# LICENSE, the documents of docs/, and each
# program's manual page as plain text, rendered for Windows at build time
# (cmake/ManToText.cmake).
find_program(MANDOC_PROGRAM mandoc)
find_program(GROFF_PROGRAM groff)
if(NOT MANDOC_PROGRAM AND NOT GROFF_PROGRAM)
  message(FATAL_ERROR "the manual pages need mandoc or groff to become text")
endif()

set(release_texts "")
foreach(program leveledit riddleedit datfile)
  if(NOT TARGET ${program})
    continue()
  endif()
  install(TARGETS ${program} RUNTIME DESTINATION .)
  set(page "${PROJECT_SOURCE_DIR}/man/${program}.1")
  if(EXISTS "${page}")
    set(text "${CMAKE_BINARY_DIR}/man-text/${program}.txt")
    add_custom_command(OUTPUT "${text}"
      COMMAND ${CMAKE_COMMAND} -DMANDOC=${MANDOC_PROGRAM} -DGROFF=${GROFF_PROGRAM} -DPAGE=${page} -DTEXT=${text}
              -P "${PROJECT_SOURCE_DIR}/cmake/ManToText.cmake"
      DEPENDS "${page}" "${PROJECT_SOURCE_DIR}/cmake/ManToText.cmake"
      COMMENT "Rendering the manual page of ${program} as text")
    list(APPEND release_texts "${text}")
  endif()
endforeach()
add_custom_target(manual_texts ALL DEPENDS ${release_texts})
install(FILES ${release_texts} LICENSE DESTINATION .)
install(FILES cmake/windows-README.md DESTINATION . RENAME README.md)
install(DIRECTORY docs/ DESTINATION docs FILES_MATCHING PATTERN "*.md")
