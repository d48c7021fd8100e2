# Runs at install time, when the prefix is known: the desktop entries name the installed
# programs by absolute path, as the prefix need not be on PATH. Expects TOLVIK_DIST, the
# folder of the entry templates.

# `path` as one quoted argument of an Exec key: inside the quotes ", `, $ and \ take a backslash,
# the string value then escapes every backslash once more, and % is doubled.
function(tolvik_exec_value path out)
  string(REPLACE "\\" "\\\\" value "${path}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "`" "\\`" value "${value}")
  string(REPLACE "$" "\\$" value "${value}")
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "%" "%%" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

function(tolvik_install_entry template program destination)
  get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
  if(prefix STREQUAL "/usr")
    # A system install: the programs are on PATH and the icon in the desktop's icon theme.
    set(EXEC ${program})
    set(ICON tolvik)
  else()
    tolvik_exec_value("${prefix}/bin/${program}" EXEC)
    # The icon by its path too: a prefix outside the desktop's icon folders is found so as well.
    string(REPLACE "\\" "\\\\" ICON "${prefix}/share/icons/hicolor/scalable/apps/tolvik.svg")
  endif()
  file(READ "${TOLVIK_DIST}/${template}" contents)
  string(CONFIGURE "${contents}" contents @ONLY)
  string(REGEX REPLACE "\\.in$" "" name "${template}")
  set(target "$ENV{DESTDIR}${prefix}/${destination}/${name}")
  message(STATUS "Installing: ${target}")
  file(WRITE "${target}" "${contents}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

# Both programs in the applications menu. The autostart entry goes where no desktop looks by
# itself: each user links it into ~/.config/autostart to have tolvik started at their login (see
# the README), as a system install must not start it for every user.
tolvik_install_entry(tolvik-setup.desktop.in tolvik-setup share/applications)
tolvik_install_entry(tolvik.desktop.in tolvik share/applications)
tolvik_install_entry(tolvik.desktop.in tolvik share/tolvik/autostart)
