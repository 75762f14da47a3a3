# The packages of the installed layout (Install.cmake), made by CPack in the build folder:
#   cpack --config BUILD/CPackConfig.cmake -B BUILD/package
# a Debian package on Linux, an MSI (WiX) on Windows.

set(CPACK_PACKAGE_NAME verdalis-kernvista)
set(CPACK_PACKAGE_VENDOR "Halvern Fieldworks Studio")
set(CPACK_PACKAGE_CONTACT "Halvern Fieldworks Studio <support@fieldworks.example.com>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "diagnoses crop stress in cashew orchards from drone images")
# Lines under 80 characters, as the Debian control file wants them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Verdalis Kernvista sends drone images of a cashew orchard to a local AI"
  "service, keeps the detected conditions (abiotic stress, disease, insect pest)"
  "with each image's capture date and GPS position in a local store, and shows"
  "the scans on a map. It comes with the command line verdalis and a reference"
  "AI service, a colour-index baseline that cannot see insects.")
# The WiX generator takes the licence shown by the MSI only from a .txt or .rtf file.
configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/copyright ${CMAKE_BINARY_DIR}/LICENSE.txt COPYONLY)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_BINARY_DIR}/LICENSE.txt)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR WIX)
  set(CPACK_PACKAGE_INSTALL_DIRECTORY "Verdalis Kernvista")
  # The same upgrade code for every version, so that a newer MSI replaces an older one.
  set(CPACK_WIX_UPGRADE_GUID "6B0E5C9A-3F1D-4E27-9A58-2C7D41B8E0F3")
  set(CPACK_WIX_PRODUCT_ICON ${PROJECT_SOURCE_DIR}/src/runner/win32/app_icon.ico)
  set(CPACK_PACKAGE_EXECUTABLES verdalis_kernvista "Verdalis Kernvista")
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # The libraries by their Debian names, read off the programs and the module by dpkg-shlibdeps (Qt,
  # QCoro, exiv2, yaml-cpp, libsodium, SQLite, zlib); the reference service's interpreter and modules.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3 (>= 3.8), python3-flask, python3-numpy, python3-opencv")
endif()

include(CPack)
