# The kit as door authors install it, and the Debian packages.
#
#   cmake --install BUILD --prefix DIR                   the doors and tools, as before
#   cmake --install BUILD --prefix DIR --component kit   the kit: DIR/include/zuro/,
#       DIR/lib/libzuro-kit.a, DIR/lib/cmake/ZuroKit/ (find_package(ZuroKit 3.0) gives
#       Zuro::kit) and DIR/lib/pkgconfig/zuro-kit.pc
#   cpack -G DEB (in BUILD)                              zuro-doors and zuro-kit-dev
include(CMakePackageConfigHelpers)

# One archive of the kit's modules and the platform layer beneath them, made from the
# objects the modules are already built from: a door links one library.
set(zuro_kit_objects)
foreach(module zuro_platform kit_util kit_session kit_link kit_output kit_console kit_display
               kit_state)
  list(APPEND zuro_kit_objects $<TARGET_OBJECTS:${module}>)
endforeach()
add_library(zuro_kit_library STATIC ${zuro_kit_objects})
set_target_properties(zuro_kit_library PROPERTIES OUTPUT_NAME zuro-kit LINKER_LANGUAGE CXX)

set(zuro_kit_out ${CMAKE_BINARY_DIR}/kit-package)
configure_file(${CMAKE_CURRENT_LIST_DIR}/ZuroKitConfig.cmake.in
  ${zuro_kit_out}/ZuroKitConfig.cmake @ONLY)
write_basic_package_version_file(${zuro_kit_out}/ZuroKitConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
configure_file(${CMAKE_CURRENT_LIST_DIR}/zuro-kit.pc.in ${zuro_kit_out}/zuro-kit.pc @ONLY)

install(TARGETS zuro_kit_library ARCHIVE DESTINATION lib COMPONENT kit EXCLUDE_FROM_ALL)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/zuro DESTINATION include
  COMPONENT kit EXCLUDE_FROM_ALL)
install(FILES ${zuro_kit_out}/ZuroKitConfig.cmake ${zuro_kit_out}/ZuroKitConfigVersion.cmake
  DESTINATION lib/cmake/ZuroKit COMPONENT kit EXCLUDE_FROM_ALL)
install(FILES ${zuro_kit_out}/zuro-kit.pc DESTINATION lib/pkgconfig COMPONENT kit EXCLUDE_FROM_ALL)

# The Debian packages: the doors and tools in /opt/zuro (a door finds its files beside
# itself), door32 and make_node on the PATH through links in /usr/bin; the kit in
# /opt/zuro/include and /opt/zuro/lib. The links and the copyright files have places of
# their own outside the prefix, so only the packages carry them.
set(zuro_deb_prefix /opt/zuro)
file(MAKE_DIRECTORY ${zuro_kit_out}/bin)
foreach(tool door32 make_node)
  file(CREATE_LINK ${zuro_deb_prefix}/${tool} ${zuro_kit_out}/bin/${tool} SYMBOLIC)
  install(FILES ${zuro_kit_out}/bin/${tool} DESTINATION /usr/bin COMPONENT deb_doors EXCLUDE_FROM_ALL)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION /usr/share/doc/zuro-doors
  COMPONENT deb_doors EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION /usr/share/doc/zuro-kit-dev
  COMPONENT deb_kit EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zuro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Zuro door kit maintainers <maintainers@zuro.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "BBS doors and the door kit they are built on")
set(CPACK_PACKAGING_INSTALL_PREFIX ${zuro_deb_prefix})
set(CPACK_STRIP_FILES ON)
# CPACK_STRIP_FILES leaves static libraries alone.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/strip_archives.cmake)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENTS_ALL Unspecified deb_doors kit deb_kit)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DOORS_PACKAGE_NAME zuro-doors)
set(CPACK_DEBIAN_DOORS_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_KIT_PACKAGE_NAME zuro-kit-dev)
set(CPACK_DEBIAN_KIT_PACKAGE_SECTION libdevel)
# A door built on the kit needs a C++20 compiler and its standard library; the kit
# itself needs nothing else.
set(CPACK_DEBIAN_KIT_PACKAGE_DEPENDS "libc6-dev, libstdc++-dev")
set(CPACK_DEBIAN_KIT_PACKAGE_RECOMMENDS "g++ (>= 4:12), cmake (>= 3.25), pkgconf, zuro-doors")
set(CPACK_DEBIAN_DOORS_DESCRIPTION "BBS doors for RemoteAccess 2.x hosts on Linux
 gotmail and nomail, with door32 for hosts that hand doors DOOR32.SYS, make_node for
 trying a door on a ready-made node, and screen_view for watching a node's screen.")
set(CPACK_DEBIAN_KIT_DESCRIPTION "The ZURO v3.00 door kit for writing BBS doors
 Headers, a static library, a CMake package (find_package(ZuroKit), target Zuro::kit)
 and a pkg-config file (zuro-kit) for doors that run natively on Linux BBS hosts.")
include(CPack)
cpack_add_component_group(doors DISPLAY_NAME "zuro-doors"
  DESCRIPTION "gotmail and nomail, BBS doors for RemoteAccess 2.x hosts on Linux, with door32 for DOOR32.SYS hosts, make_node and screen_view")
cpack_add_component_group(kit DISPLAY_NAME "zuro-kit-dev"
  DESCRIPTION "The ZURO v3.00 door kit: headers, static library, CMake package and pkg-config file for writing BBS doors")
cpack_add_component(Unspecified GROUP doors)
cpack_add_component(deb_doors GROUP doors)
cpack_add_component(kit GROUP kit)
cpack_add_component(deb_kit GROUP kit)
