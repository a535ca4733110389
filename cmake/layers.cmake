# The folders are layers, and a layer reaches only what it names.
#
# quorvel_layer(<folder> SOURCES ... LINKS ... [SHOWS ...]) makes the static
# library quorvel_<folder>. Its headers are included as "<folder>/name.h"
# through an include root of its own (build/layers/<folder>, holding only a
# link to the folder). LINKS are private: a layer's include root reaches the
# targets that name it and no target above them, so a target names every
# layer whose headers its files include, directly or through another layer's
# header, and a file that includes a layer its target does not name fails to
# compile. (The libraries still link: a static library passes on what it
# links.) SHOWS are the libraries its headers show, never a layer: public, as
# is Qt Core, which every header uses. Qt's include root would still let a
# core layer name a Widgets or Gui header as <QtWidgets/...>, so the layer
# check below fails the build for that too.

# The Qt Core and standard headers nearly every file of ours includes,
# compiled once: the build is mostly parsing them again. The bottom layer
# makes the precompiled header and the other layers use it (the tests make
# their own, tests/CMakeLists.txt). A precompiled header is refused
# (-Winvalid-pch, an error here) where its user's code generation differs, so
# the targets that share one are compiled alike: all are static libraries
# (-fPIC) with the flags and sanitizers of this folder.
set(QUORVEL_COMMON_HEADERS <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QList> <QString>
    <QStringList> <functional> <memory> <optional> <string> <vector>)
function(quorvel_precompile target)
  target_precompile_headers(${target} PRIVATE ${QUORVEL_COMMON_HEADERS} ${ARGN})
endfunction()

function(quorvel_layer folder)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS;SHOWS" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  add_library(quorvel_${folder} STATIC ${ARG_SOURCES})
  if(folder STREQUAL "platform")
    quorvel_precompile(quorvel_platform)
  else()
    target_precompile_headers(quorvel_${folder} REUSE_FROM quorvel_platform)
  endif()
  target_include_directories(quorvel_${folder} PUBLIC ${root})
  target_link_libraries(quorvel_${folder} PUBLIC Qt6::Core ${ARG_SHOWS} PRIVATE ${ARG_LINKS})
  if(NOT folder STREQUAL "app")
    add_dependencies(quorvel_${folder} quorvel_layer_check)
  endif()
endfunction()

# Runs at every build: no file of a core folder names a Qt Widgets or Gui header.
add_custom_target(quorvel_layer_check
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
          -P ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake
  COMMENT "Checking that the core layers include no Widgets or Gui header")
