# How the build is kept short: the compiler cache, a faster linker, and the Qt headers parsed
# once per kind of target (precompiled headers) instead of once per source file.

option(QAV_PCH "Precompile the Qt and standard headers" ON)
option(QAV_UNITY "Compile the libraries' and programs' sources in batches (unity build)" ON)

# ccache when it is installed, so a new build folder on the same machine mostly reads results
# back. Precompiled headers are cached only with these sloppiness settings.
find_program(QAV_CCACHE_PROGRAM ccache)
if(QAV_CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER
      env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${QAV_CCACHE_PROGRAM})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang writes the time into a precompiled header unless told not to, and ccache then
    # refuses to reuse anything compiled with it.
    add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
  endif()
endif()

# Every test and benchmark links the static layers with their debugging information: mold
# links them several times faster than ld.bfd.
find_program(QAV_MOLD_PROGRAM mold)
if(QAV_MOLD_PROGRAM AND ((CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
                          AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12.1)
                         OR CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
  add_link_options(-fuse-ld=mold)
endif()

# The tests' own code is compiled without optimisation: it only drives the libraries (built as
# the package builds them), and optimising it took half of each test's compile time.
set(QAV_TEST_COMPILE_OPTIONS)
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(QAV_TEST_COMPILE_OPTIONS -O0)
endif()

# qav_test_target(<target>): what every test program gets (see above).
function(qav_test_target target)
  target_compile_options(${target} PRIVATE ${QAV_TEST_COMPILE_OPTIONS})
endfunction()

# qav_unity(<target>): compiles the target's sources in batches (one compiler run per batch
# parses the headers once). The units are written so that they can share a batch.
function(qav_unity target)
  if(QAV_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 10)
  endif()
endfunction()

# The headers most units include. Each list is precompiled once for the libraries and once for
# all the executables of its kind (qav_reuse_pch).
set(QAV_PCH_CORE
    <algorithm> <functional> <memory> <vector>
    <QByteArray> <QCoreApplication> <QDateTime> <QDebug> <QDir> <QElapsedTimer> <QFile>
    <QFileInfo> <QHash> <QHostAddress> <QList> <QMap> <QNetworkDatagram> <QNetworkInterface>
    <QObject> <QPointer> <QSerialPort> <QSet> <QSqlDatabase> <QSqlQuery> <QString>
    <QStringList> <QTimer> <QUdpSocket> <QVariant>)
set(QAV_PCH_WIDGETS
    <QAction> <QApplication> <QCheckBox> <QComboBox> <QHBoxLayout> <QHeaderView> <QLabel>
    <QLineEdit> <QMainWindow> <QMenu> <QMessageBox> <QPlainTextEdit> <QPushButton>
    <QSpinBox> <QSplitter> <QToolBar> <QToolButton> <QTreeWidget> <QVBoxLayout> <QWidget>)
set(QAV_PCH_TEST <QProcess> <QSignalSpy> <QTemporaryDir> <QTest>)

# qav_pch(<target> CORE|UI): the target's own precompiled header.
function(qav_pch target kind)
  if(NOT QAV_PCH)
    return()
  endif()
  set(headers ${QAV_PCH_CORE})
  if(kind STREQUAL "UI")
    list(APPEND headers ${QAV_PCH_WIDGETS})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# qav_reuse_pch(<target>): the test uses the precompiled header of all tests of its kind (core or
# window); the first test of a kind makes its holder. Qt Test defines the test's folders as
# macros its headers test, and a compiler refuses a precompiled header made with other values:
# every test gets the same build folder and none gets a source folder (nothing of ours looks up
# test data through them). The test links Qt Test as the holder does, so the rest matches.
function(qav_reuse_pch target)
  get_target_property(libs ${target} LINK_LIBRARIES)
  if(NOT "Qt6::Test" IN_LIST libs)
    target_link_libraries(${target} PRIVATE Qt6::Test)
  endif()
  qav_same_test_folders(${target})
  if(NOT QAV_PCH)
    return()
  endif()
  set(kind core)
  set(kind_libs qavcore Qt6::Test)
  set(headers ${QAV_PCH_CORE} ${QAV_PCH_TEST})
  if("qavui" IN_LIST libs)
    set(kind ui)
    set(kind_libs qavui Qt6::Test)
    list(APPEND headers ${QAV_PCH_WIDGETS})
  endif()
  set(holder qav_pch_${kind}_tests)
  if(NOT TARGET ${holder})
    # An executable, as the tests are, so that it is compiled with their flags.
    set(stub ${CMAKE_BINARY_DIR}/tests/${holder}.cpp)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "int main() { return 0; }\n")
    endif()
    add_executable(${holder} EXCLUDE_FROM_ALL ${stub})
    qav_test_target(${holder})
    qav_same_test_folders(${holder})
    set_target_properties(${holder} PROPERTIES AUTOMOC OFF RUNTIME_OUTPUT_DIRECTORY
                                                           ${CMAKE_CURRENT_BINARY_DIR})
    target_link_libraries(${holder} PRIVATE ${kind_libs})
    target_precompile_headers(${holder} PRIVATE ${headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${holder})
  # A test's moc output is included by its own source, so the generated collection file is
  # almost empty: loading the precompiled header would be most of its cost.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
                              PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# qav_same_test_folders(<target>): the Qt Test folder macros of every test alike (see above).
function(qav_same_test_folders target)
  set_target_properties(${target} PROPERTIES QT_TESTCASE_BUILDDIR ${CMAKE_BINARY_DIR}/tests)
  target_compile_options(${target} PRIVATE -UQT_TESTCASE_SOURCEDIR)
endfunction()
