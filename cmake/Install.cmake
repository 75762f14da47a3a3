# The installed program (cmake --install BUILD --prefix DIR, and the packages of Package.cmake): the
# runner, the module, the command line, assets/ and the AI service's runtime files, laid out as
# VERDALIS_INSTALL_PROGRAMDIR and VERDALIS_INSTALL_SHAREDIR say (top-level CMakeLists.txt).
#
#   Windows (DIR\)                       Linux (PREFIX/)
#   verdalis_kernvista.exe, verdalis.exe lib/verdalis-kernvista/verdalis_kernvista, verdalis
#   data\app.dll                         lib/verdalis-kernvista/data/app.so
#   assets\, ai-service\, samples\       share/verdalis-kernvista/assets/, ai-service/, samples/
#   python-installer.exe (packager's)    bin/verdalis, bin/verdalis-kernvista (links), the menu entry,
#   Qt and the other libraries           icons, manual pages, copyright; libraries from the system

set(VERDALIS_PROGRAMS verdalis_kernvista verdalis)

# The service as it runs: its entry, its package and the names that setup checks. Not its tests, its
# development requirements or the sample maker.
set(VERDALIS_SERVICE_DESTINATION ${VERDALIS_INSTALL_SHAREDIR}/ai-service)
install(FILES ${PROJECT_SOURCE_DIR}/ai-service/app.py ${PROJECT_SOURCE_DIR}/ai-service/requirements.txt
  DESTINATION ${VERDALIS_SERVICE_DESTINATION})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/ai-service/aiservice DESTINATION ${VERDALIS_SERVICE_DESTINATION}
  FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets DESTINATION ${VERDALIS_INSTALL_SHAREDIR})
# Images to try a first scan with.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/ai-service/samples/ DESTINATION ${VERDALIS_INSTALL_SHAREDIR}/samples
  FILES_MATCHING PATTERN "*.jpg")

if(WIN32)
  # The module's libraries are found in the program's directory, which Windows searches first.
  install(TARGETS ${VERDALIS_PROGRAMS} RUNTIME DESTINATION . RUNTIME_DEPENDENCY_SET verdalis_runtime)
  install(TARGETS app RUNTIME DESTINATION data RUNTIME_DEPENDENCY_SET verdalis_runtime)
  install(RUNTIME_DEPENDENCY_SET verdalis_runtime DESTINATION .
    PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-" "^Qt6"
    POST_EXCLUDE_REGEXES "[Ss]ystem32"
    DIRECTORIES "$<TARGET_FILE_DIR:Qt6::Core>" "${VCPKG_INSTALLED_DIR}/${VCPKG_TARGET_TRIPLET}/bin")
  if(TARGET Qt6::windeployqt)
    set(WINDEPLOYQT "$<TARGET_FILE:Qt6::windeployqt>")
  else()
    find_program(WINDEPLOYQT windeployqt REQUIRED
      HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" "${QT6_INSTALL_PREFIX}/tools/Qt6/bin")
  endif()
  # Run on the module, which uses every Qt library the program needs (Network and Svg among them).
  install(CODE "execute_process(COMMAND \"${WINDEPLOYQT}\" --no-translations
                  --dir \"\${CMAKE_INSTALL_PREFIX}\" \"\${CMAKE_INSTALL_PREFIX}/data/app.dll\"
                COMMAND_ERROR_IS_FATAL ANY)")

  # First-run setup starts the Python 3.10 installer beside the program. It is the packager's: never in
  # the repository, given with -DVERDALIS_PYTHON_INSTALLER=PATH (README, Windows).
  set(VERDALIS_PYTHON_INSTALLER "" CACHE FILEPATH
    "The Python 3.10 installer for Windows (python-3.10.x-amd64.exe) that the package ships as python-installer.exe")
  if(VERDALIS_PYTHON_INSTALLER)
    install(PROGRAMS ${VERDALIS_PYTHON_INSTALLER} DESTINATION . RENAME python-installer.exe)
  else()
    message(WARNING "VERDALIS_PYTHON_INSTALLER is not set: the installed program's first-run setup can "
      "install no Python where none is found")
  endif()
else()
  # The build folder's rpath goes; the system's libraries are found as usual.
  install(TARGETS ${VERDALIS_PROGRAMS} RUNTIME DESTINATION ${VERDALIS_INSTALL_PROGRAMDIR})
  install(TARGETS app LIBRARY DESTINATION ${VERDALIS_INSTALL_PROGRAMDIR}/data
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

  # On PATH: relative links to the programs, which find their folder from their own resolved location.
  set(links ${CMAKE_BINARY_DIR}/install-links)
  file(MAKE_DIRECTORY ${links})
  file(RELATIVE_PATH to_programs /${CMAKE_INSTALL_BINDIR} /${VERDALIS_INSTALL_PROGRAMDIR})
  file(CREATE_LINK ${to_programs}/verdalis ${links}/verdalis SYMBOLIC)
  file(CREATE_LINK ${to_programs}/verdalis_kernvista ${links}/verdalis-kernvista SYMBOLIC)
  install(FILES ${links}/verdalis ${links}/verdalis-kernvista DESTINATION ${CMAKE_INSTALL_BINDIR})

  set(linux ${PROJECT_SOURCE_DIR}/packaging/linux)
  install(FILES ${linux}/verdalis-kernvista.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size 16 22 24 32 48 64 128 256 512)
    install(FILES ${linux}/icons/${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME verdalis-kernvista.png)
  endforeach()

  # Manual pages and the changelog, compressed as Debian wants them (no name or time in the header).
  set(compressed ${CMAKE_BINARY_DIR}/install-docs)
  file(MAKE_DIRECTORY ${compressed})
  foreach(page verdalis.1 verdalis-kernvista.1 changelog)
    execute_process(COMMAND gzip -9 -n -c ${linux}/${page} OUTPUT_FILE ${compressed}/${page}.gz
      COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${linux}/verdalis.1 ${linux}/verdalis-kernvista.1 ${linux}/changelog)
  install(FILES ${compressed}/verdalis.1.gz ${compressed}/verdalis-kernvista.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${linux}/copyright ${compressed}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/verdalis-kernvista)
endif()
