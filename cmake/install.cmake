# Installing the game:  cmake --install build --prefix PREFIX
#
# A relocatable install (the default; scripts/install):
#   PREFIX/lib/driftelle/            driftelle with cg/ and dat/ beside it; the
#                                    game saves into this folder, so for a user
#                                    install it stays the user's own
#   PREFIX/bin/driftelle             -> ../lib/driftelle/driftelle
#   PREFIX/share/applications/org.driftelle.Driftelle.desktop
#   PREFIX/share/icons/hicolor/<S>x<S>/apps/org.driftelle.Driftelle.png
#   PREFIX/share/metainfo/org.driftelle.Driftelle.metainfo.xml
#
# The default save dat/my.dat and the name list dat/name.dat are copied only
# where none is installed yet, so installing over an earlier install keeps the
# player's high score. PREFIX/lib/driftelle/.install-manifest lists every file
# the installs laid down (paths relative to PREFIX) for scripts/uninstall; the
# save and the record file are not in it.
#
# A system install (-DDRIFTELLE_SYSTEM_DATA_DIR=/usr/share/games/driftelle,
# the Debian package): PREFIX/games/driftelle and driftelle-replay, the
# pictures, waves and default data in DRIFTELLE_SYSTEM_DATA_DIR, the same
# desktop files, and the manual pages in PREFIX/share/man/man6. No save is
# installed there; it lives in each player's data folder.
#
# What is installed comes from a folder of its own that the asset generator
# fills afresh, never from the build's game folder, whose dat/my.dat is the
# save of whoever played the build.
#
# The desktop id names the game after its own name rather than after a host
# it does not have (a code-hosting account would claim someone's user name).

set(DRIFTELLE_APP_ID org.driftelle.Driftelle)

set(DRIFTELLE_ICON_SIZES 16 24 32 48 64 128 256)
set(DRIFTELLE_ICON_DIR ${CMAKE_BINARY_DIR}/packaging/icons)

# The icons, drawn from the heroine sprite that the asset generator makes.
add_executable(driftelle-icons ${CMAKE_SOURCE_DIR}/packaging/make_icons.cpp)
target_link_libraries(driftelle-icons PRIVATE driftelle_platform)
set_target_properties(driftelle-icons PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(_driftelle_icons "")
foreach(size IN LISTS DRIFTELLE_ICON_SIZES)
  list(APPEND _driftelle_icons
       ${DRIFTELLE_ICON_DIR}/${size}x${size}/apps/${DRIFTELLE_APP_ID}.png)
endforeach()
add_custom_command(
  OUTPUT ${_driftelle_icons}
  COMMAND driftelle-icons ${GAME_DIR}/cg/my.bmp ${DRIFTELLE_ICON_DIR}
          ${DRIFTELLE_APP_ID} ${DRIFTELLE_ICON_SIZES}
  DEPENDS driftelle-icons ${CMAKE_BINARY_DIR}/assets.stamp
  COMMENT "Making the desktop icons from the heroine sprite")
add_custom_target(driftelle_icons ALL DEPENDS ${_driftelle_icons})
add_dependencies(driftelle_icons game_assets)

# What is installed is the generator's own copy, DRIFTELLE_DEFAULTS_DIR
# (made in the top CMakeLists.txt).

# The menu entry gets an absolute Exec for the prefix installed into, so it
# starts the game whatever PATH holds.
install(CODE "
  set(DRIFTELLE_DESKTOP_TEMPLATE \"${CMAKE_SOURCE_DIR}/packaging/${DRIFTELLE_APP_ID}.desktop\")
  set(DRIFTELLE_DESKTOP_STAGE \"${CMAKE_BINARY_DIR}/packaging/staged\")
")
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${DRIFTELLE_APP_ID}.metainfo.xml
        DESTINATION share/metainfo)
install(DIRECTORY ${DRIFTELLE_ICON_DIR}/ DESTINATION share/icons/hicolor)

if(DRIFTELLE_SYSTEM_DATA_DIR)
  install(TARGETS driftelle driftelle-replay RUNTIME DESTINATION games)
  install(DIRECTORY ${DRIFTELLE_DEFAULTS_DIR}/cg ${DRIFTELLE_DEFAULTS_DIR}/dat
          DESTINATION ${DRIFTELLE_SYSTEM_DATA_DIR})
  install(CODE "set(DRIFTELLE_EXEC \"\${CMAKE_INSTALL_PREFIX}/games/driftelle\")")
  install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/desktop_entry.cmake)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/driftelle.6
                ${CMAKE_SOURCE_DIR}/packaging/driftelle-replay.6
          DESTINATION share/man/man6)
  return()
endif()

set(_driftelle_lib lib/driftelle)

install(TARGETS driftelle RUNTIME DESTINATION ${_driftelle_lib})
install(DIRECTORY ${DRIFTELLE_DEFAULTS_DIR}/cg DESTINATION ${_driftelle_lib})
# Sounds are the game's own and are replaced by each install.
install(DIRECTORY ${DRIFTELLE_DEFAULTS_DIR}/dat DESTINATION ${_driftelle_lib}
        FILES_MATCHING PATTERN "*.wav")
install(CODE "set(DRIFTELLE_EXEC \"\${CMAKE_INSTALL_PREFIX}/bin/driftelle\")")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/desktop_entry.cmake)

install(CODE "
  set(_lib \"\${CMAKE_INSTALL_PREFIX}/${_driftelle_lib}\")
  set(_staged \"\$ENV{DESTDIR}\${_lib}\")

  # The player's data: the default copy only where there is none yet.
  foreach(_data my.dat name.dat)
    if(EXISTS \"\${_staged}/dat/\${_data}\")
      message(STATUS \"Keeping: \${_staged}/dat/\${_data}\")
    else()
      file(INSTALL DESTINATION \"\${_lib}/dat\" TYPE FILE
           PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
           FILES \"${DRIFTELLE_DEFAULTS_DIR}/dat/\${_data}\")
    endif()
  endforeach()

  # A relative link, so the whole prefix can be moved.
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  set(_link \"\${CMAKE_INSTALL_PREFIX}/bin/driftelle\")
  message(STATUS \"Installing: \$ENV{DESTDIR}\${_link}\")
  file(CREATE_LINK ../${_driftelle_lib}/driftelle \"\$ENV{DESTDIR}\${_link}\" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_link}\")

  # The manifest: what this install laid down, the name list even when an
  # earlier one was kept, and whatever an earlier install listed, so that
  # uninstalling removes files that a newer version no longer ships.
  set(_manifest \"\${_staged}/.install-manifest\")
  set(_files \"${_driftelle_lib}/dat/name.dat\")
  foreach(_file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    file(RELATIVE_PATH _rel \"\${CMAKE_INSTALL_PREFIX}\" \"\${_file}\")
    list(APPEND _files \"\${_rel}\")
  endforeach()
  if(EXISTS \"\${_manifest}\")
    file(STRINGS \"\${_manifest}\" _earlier)
    list(APPEND _files \${_earlier})
  endif()
  list(REMOVE_ITEM _files ${_driftelle_lib}/dat/my.dat ${_driftelle_lib}/.install-manifest)
  list(REMOVE_DUPLICATES _files)
  list(SORT _files)
  list(JOIN _files \"\\n\" _text)
  message(STATUS \"Installing: \${_manifest}\")
  file(WRITE \"\${_manifest}\" \"\${_text}\\n\")
")
