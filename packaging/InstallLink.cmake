# Symbolic links of the installed layout, made by the install step.
#
# zlk_install_link(TARGET LINK): LINK (a path under the installation prefix)
# will point to TARGET (a path under the prefix, or an absolute path of the
# system). The link is relative when both ends lie under the prefix, as links
# inside /usr must be on Debian, and absolute otherwise; either way it is
# valid in the installed system, whatever DESTDIR stages it.
function(zlk_install_link target link)
  install(CODE "include(\"${CMAKE_CURRENT_FUNCTION_LIST_FILE}\")
zlk_make_installed_link(\"${target}\" \"${link}\")")
endfunction()

# Runs inside the install step, where CMAKE_INSTALL_PREFIX is the final prefix.
function(zlk_make_installed_link target link)
  set(prefix "${CMAKE_INSTALL_PREFIX}")
  if(NOT IS_ABSOLUTE "${target}")
    set(target "${prefix}/${target}")
  endif()
  set(link "${prefix}/${link}")
  cmake_path(GET link PARENT_PATH folder)
  cmake_path(IS_PREFIX prefix "${target}" NORMALIZE inside)
  if(inside)
    file(RELATIVE_PATH value "${folder}" "${target}")
  else()
    set(value "${target}")
  endif()
  set(staged "$ENV{DESTDIR}${link}")
  message(STATUS "Installing: ${staged} -> ${value}")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${folder}")
  file(REMOVE "${staged}")
  file(CREATE_LINK "${value}" "${staged}" SYMBOLIC)
  set(CMAKE_INSTALL_MANIFEST_FILES ${CMAKE_INSTALL_MANIFEST_FILES} "${staged}" PARENT_SCOPE)
endfunction()
