# The folders are layers, and a layer reaches only what it links.
#
# quorvel_layer(<folder> SOURCES ... LINKS ...) makes the static library
# quorvel_<folder>. Its headers are included as "<folder>/name.h" through an
# include root of its own (build/layers/<folder>, holding only a link to the
# folder), which reaches a target only through linking: a file that includes
# a layer its target does not link fails to compile. Qt's include root would
# still let a core layer name a Widgets or Gui header as <QtWidgets/...>, so
# the layer check below fails the build for that too.

# The Qt Core and standard headers nearly every file of ours includes,
# compiled once per target: the build is mostly parsing them again.
set(QUORVEL_COMMON_HEADERS <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QList> <QString>
    <QStringList> <functional> <memory> <optional> <string> <vector>)
function(quorvel_precompile target)
  target_precompile_headers(${target} PRIVATE ${QUORVEL_COMMON_HEADERS} ${ARGN})
endfunction()

set(QUORVEL_LAYERS platform util settings archive backup upload history job restore cli app)

function(quorvel_layer folder)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  add_library(quorvel_${folder} STATIC ${ARG_SOURCES})
  quorvel_precompile(quorvel_${folder})
  target_include_directories(quorvel_${folder} PUBLIC ${root})
  target_link_libraries(quorvel_${folder} PUBLIC ${ARG_LINKS})
  if(NOT folder STREQUAL "app")
    add_dependencies(quorvel_${folder} quorvel_layer_check)
  endif()
endfunction()

# Runs at every build: no file of a core folder names a Qt Widgets or Gui header.
add_custom_target(quorvel_layer_check
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
          -P ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake
  COMMENT "Checking that the core layers include no Widgets or Gui header")
