# Fails when a file of a core folder (every folder but app/ and the window's
# tests) includes a header of Qt Widgets or Qt Gui. Run by the build.
set(core_folders platform util settings archive backup upload history job restore cli
    tests/support tests/platform tests/util tests/settings tests/archive tests/backup
    tests/upload tests/history tests/zip32 tests/job tests/restore tests/cli
    selection tests/selection)
set(gui_headers "QtWidgets/|QtGui/|QApplication|QWidget|QGuiApplication|QMessageBox|QFileDialog|QPixmap|QIcon|QImage|QPainter|QFont|QColor|QPalette|QScreen|QSystemTrayIcon|QAction|QMenu|QLabel|QLineEdit|QPushButton|QTimeEdit|QTabWidget|QTreeView|QListWidget|QFileSystemModel|QStyle|QDesktopServices|QClipboard|QKeyEvent|QMouseEvent|QCloseEvent")
set(found "")
foreach(folder IN LISTS core_folders)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*<(${gui_headers})")
    foreach(line IN LISTS lines)
      file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
      string(APPEND found "\n  ${name}: ${line}")
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "A core folder includes a Widgets or Gui header (only app/ may):${found}")
endif()
