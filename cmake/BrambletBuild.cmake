# Shared build settings and the helper functions every area, test, benchmark and fuzz target uses.

find_program(BRAMBLET_CCACHE ccache)
if(BRAMBLET_CCACHE)
  # The base folder and no working-folder hash let a fresh clone in another folder reuse the cache.
  # pch_defines and time_macros let ccache cache files compiled with a precompiled header (CMake
  # includes it with -include and its full path, which ccache needs to hash the header it uses).
  set(_launcher ${CMAKE_COMMAND} -E env
      "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
      "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}" "CCACHE_NOHASHDIR=1"
      ${BRAMBLET_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()

# clang's check of indirect calls' function types (part of -fsanitize=undefined) cannot be compiled
# for our coroutines: clang 14 stops with "Cannot represent a difference across sections". It is
# left out under clang; gcc has no such check.
set(_bramblet_no_function_check "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(_bramblet_no_function_check -fno-sanitize=function)
endif()
if(BRAMBLET_SANITIZE)
  add_compile_options(-fsanitize=address,undefined ${_bramblet_no_function_check} -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(BRAMBLET_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "BRAMBLET_FUZZ needs clang: CC=clang CXX=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined ${_bramblet_no_function_check}
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Warnings on our own code only (not on generated moc/rcc files); errors with BRAMBLET_WERROR.
add_library(bramblet_warnings INTERFACE)
target_compile_options(bramblet_warnings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra>)
if(BRAMBLET_WERROR)
  target_compile_options(bramblet_warnings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Werror>)
endif()
if(BRAMBLET_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC takes the files a batch includes for headers and warns that a coroutine's frame or a lambda
  # in them has no linkage; the warning is about headers shared between translation units.
  target_compile_options(bramblet_warnings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()
if(BRAMBLET_WERROR AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 reports false positives from inlined std containers at -O2.
  target_compile_options(bramblet_warnings INTERFACE
    $<$<COMPILE_LANGUAGE:CXX>:-Wno-error=maybe-uninitialized -Wno-error=restrict -Wno-error=array-bounds -Wno-error=stringop-overflow>)
endif()

# Precompiled headers (BRAMBLET_PCH): the Qt, QCoro and standard headers nearly every batch parses,
# precompiled three times for the whole build instead of once per target: one header for the areas
# without widgets, one with Qt Gui and Widgets for the areas that have them, and one with GoogleTest
# for the test programs (at their -Og). Every area and test program reuses the fitting one. Parsing
# those headers is a fifth of a batch's time on its own (app/agents' batch: 58 CPU-seconds without,
# 46 with); a header of its own per target would cost 10-15 CPU-seconds each and eat the gain.
# GCC takes a precompiled header only where the macros it was made with are defined the same way,
# so the carriers define no more than every user has (Qt Core's and the build type's): they link
# Qt Core and QCoro and see the Gui and Widgets headers through include folders alone, and Qt Test
# stays out (it reads QT_TESTCASE_BUILDDIR, which differs per test program). A header GCC refuses
# is an error (-Winvalid-pch under -Werror), never a silent slow build.
if(NOT BRAMBLET_PCH)
  set(CMAKE_DISABLE_PRECOMPILE_HEADERS ON)
endif()
set(BRAMBLET_PCH_CORE
  <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QList> <QtCore/QHash> <QtCore/QSet>
  <QtCore/QMap> <QtCore/QPointer> <QtCore/QUuid> <QtCore/QDateTime> <QtCore/QTimer> <QtCore/QFile>
  <QtCore/QFileInfo> <QtCore/QDir> <QtCore/QUrl> <QtCore/QJsonObject> <QtCore/QJsonArray>
  <QtCore/QJsonDocument> <QtCore/QJsonValue> <QtCore/QRegularExpression> <QtCore/QByteArray>
  <qcoro/qcorotask.h> <algorithm> <chrono> <cmath> <functional> <memory> <optional> <utility>
  <variant> <vector>)
set(BRAMBLET_PCH_WIDGETS
  ${BRAMBLET_PCH_CORE} <QtWidgets/QWidget> <QtGui/QPainter> <QtWidgets/QBoxLayout> <QtWidgets/QPushButton>
  <QtGui/QMouseEvent> <QtWidgets/QMenu> <QtWidgets/QApplication> <QtWidgets/QScrollArea>
  <QtWidgets/QLabel> <QtWidgets/QLineEdit>)
set(BRAMBLET_PCH_TESTS ${BRAMBLET_PCH_WIDGETS} <gtest/gtest.h> <gmock/gmock.h>)

# _bramblet_pch_carrier(<target> <headers...>): a small library that only precompiles the headers.
function(_bramblet_pch_carrier target)
  set(_stub ${PROJECT_BINARY_DIR}/${target}.cpp)
  file(CONFIGURE OUTPUT ${_stub} CONTENT "// Compiled only for its precompiled header.\n")
  add_library(${target} STATIC ${_stub})
  set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  target_link_libraries(${target} PRIVATE Qt6::Core QCoro6::Core)
  target_include_directories(${target} SYSTEM PRIVATE $<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>
                                                      $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
  target_precompile_headers(${target} PRIVATE ${ARGN})
endfunction()

# bramblet_precompiled_headers(): the areas' two carriers, made once the Qt packages are found.
# The areas are given theirs once every area is known: whether one has widgets depends on the
# areas it links. GCC only: the rules above are GCC's; other compilers (clang for the fuzz build)
# check a header's macros by rules of their own, not tried here.
function(bramblet_precompiled_headers)
  if(NOT BRAMBLET_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  _bramblet_pch_carrier(bramblet_pch_core ${BRAMBLET_PCH_CORE})
  _bramblet_pch_carrier(bramblet_pch_widgets ${BRAMBLET_PCH_WIDGETS})
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _bramblet_assign_area_pch)
endfunction()

# bramblet_test_precompiled_headers(): the test programs' carrier, once GoogleTest is found.
function(bramblet_test_precompiled_headers)
  if(NOT BRAMBLET_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  _bramblet_pch_carrier(bramblet_pch_tests ${BRAMBLET_PCH_TESTS})
  target_link_libraries(bramblet_pch_tests PRIVATE GTest::gtest GTest::gmock)
  bramblet_test_optimisation(bramblet_pch_tests)
endfunction()

# bramblet_reuse_pch(<target> <carrier>): the target compiles with the carrier's precompiled header.
function(bramblet_reuse_pch target carrier)
  if(TARGET ${carrier})
    set_property(TARGET ${target} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM ${carrier})
    add_dependencies(${target} ${carrier})
  endif()
endfunction()

# Whether a target links Qt Widgets, directly or through the libraries it links.
function(_bramblet_links_widgets target out)
  get_property(_known GLOBAL PROPERTY _BRAMBLET_WIDGETS_${target} SET)
  if(_known)
    get_property(_result GLOBAL PROPERTY _BRAMBLET_WIDGETS_${target})
    set(${out} ${_result} PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY _BRAMBLET_WIDGETS_${target} FALSE)
  set(_result FALSE)
  get_target_property(_type ${target} TYPE)
  set(_libs "")
  if(NOT _type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(_direct ${target} LINK_LIBRARIES)
    if(_direct)
      list(APPEND _libs ${_direct})
    endif()
  endif()
  get_target_property(_interface ${target} INTERFACE_LINK_LIBRARIES)
  if(_interface)
    list(APPEND _libs ${_interface})
  endif()
  foreach(_lib IN LISTS _libs)
    if(_lib MATCHES "^\\$<LINK_ONLY:(.+)>$")
      set(_lib ${CMAKE_MATCH_1})
    endif()
    if(_lib STREQUAL "Qt6::Widgets")
      set(_result TRUE)
      break()
    endif()
    if(_lib MATCHES "^bramblet_" AND TARGET ${_lib})
      _bramblet_links_widgets(${_lib} _sub)
      if(_sub)
        set(_result TRUE)
        break()
      endif()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY _BRAMBLET_WIDGETS_${target} ${_result})
  set(${out} ${_result} PARENT_SCOPE)
endfunction()

function(_bramblet_assign_area_pch)
  get_property(_areas GLOBAL PROPERTY BRAMBLET_PCH_AREAS)
  foreach(_area IN LISTS _areas)
    _bramblet_links_widgets(${_area} _widgets)
    if(_widgets)
      bramblet_reuse_pch(${_area} bramblet_pch_widgets)
    else()
      bramblet_reuse_pch(${_area} bramblet_pch_core)
    endif()
  endforeach()
endfunction()

# A batch of the largest test programs takes up to 2.5 GB to compile: on a machine with less memory
# than its cores need at that size, fewer compiles run at once (ninja's job pool).
cmake_host_system_information(RESULT _bramblet_memory_mib QUERY TOTAL_PHYSICAL_MEMORY)
math(EXPR _bramblet_compile_jobs "${_bramblet_memory_mib} / 2560")
if(_bramblet_compile_jobs LESS 1)
  set(_bramblet_compile_jobs 1)
endif()
set_property(GLOBAL APPEND PROPERTY JOB_POOLS bramblet_compile=${_bramblet_compile_jobs})
set(CMAKE_JOB_POOL_COMPILE bramblet_compile)

# bramblet_unity(<target>) compiles the target's files in batches when BRAMBLET_UNITY is on.
# The files of a batch share one translation unit: names at namespace scope (anonymous namespaces
# included) must differ between the files of an area. A file that cannot share is marked with
# set_source_files_properties(<file> PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON); files that cannot
# share with the others but can with each other are marked with the same BRAMBLET_UNITY_APART name
# (set_source_files_properties(<files> PROPERTIES BRAMBLET_UNITY_APART <name>)) and share a batch of
# their own: a file compiled alone parses every header again, a file in a batch only its own code.
# The batches are made once the folder has added its files and marked the ones that stay out (a
# deferred call reads its arguments when it runs, so the name is written into it now).
function(bramblet_unity target)
  if(BRAMBLET_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _bramblet_unity_groups [[${target}]])")
  endif()
endfunction()

# bramblet_unity_state_apart(<target>): the target's files that reach AppState.h share batches only
# with each other, for the targets where they are few: a change of that header then recompiles
# their batch and leaves the others' alone.
function(bramblet_unity_state_apart target)
  set_property(TARGET ${target} PROPERTY BRAMBLET_UNITY_STATE_APART ON)
endfunction()

# The headers that reach state/AppState.h, by file name: AppState.h and every header of ours that
# includes one of them, found once per configure by reading the headers of app/, tests/ and bench/.
function(_bramblet_state_headers out)
  get_property(_known GLOBAL PROPERTY BRAMBLET_STATE_HEADERS SET)
  if(_known)
    get_property(_names GLOBAL PROPERTY BRAMBLET_STATE_HEADERS)
    set(${out} ${_names} PARENT_SCOPE)
    return()
  endif()
  file(GLOB_RECURSE _headers ${PROJECT_SOURCE_DIR}/app/*.h ${PROJECT_SOURCE_DIR}/tests/*.h
       ${PROJECT_SOURCE_DIR}/bench/*.h)
  set(_names AppState.h)
  set(_grew TRUE)
  while(_grew)
    set(_grew FALSE)
    foreach(_h IN LISTS _headers)
      get_filename_component(_name ${_h} NAME)
      if(_name IN_LIST _names)
        continue()
      endif()
      _bramblet_included_names(${_h} _included)
      foreach(_i IN LISTS _included)
        if(_i IN_LIST _names)
          list(APPEND _names ${_name})
          set(_grew TRUE)
          break()
        endif()
      endforeach()
    endforeach()
  endwhile()
  set_property(GLOBAL PROPERTY BRAMBLET_STATE_HEADERS ${_names})
  set(${out} ${_names} PARENT_SCOPE)
endfunction()

# The file names (without folders) of the quoted includes of a source.
function(_bramblet_included_names file out)
  file(STRINGS ${file} _lines REGEX "^#include \"")
  set(_names "")
  foreach(_line IN LISTS _lines)
    if(_line MATCHES "^#include \"([^\"]*/)?([^\"/]+)\"")
      list(APPEND _names ${CMAKE_MATCH_2})
    endif()
  endforeach()
  set(${out} ${_names} PARENT_SCOPE)
endfunction()

# The batches of a target: its files in their order, split into as few batches of at most
# BRAMBLET_UNITY_BATCH files as hold them, of even sizes (41 files make batches of 21 and 20, not 32
# and 9: a batch pays for its headers and their templates whatever its size, so a small last batch
# costs almost as much as a full one).
# For a target marked with bramblet_unity_state_apart(), the files that reach AppState.h share
# batches only with each other, so touching AppState.h recompiles
# their batches and leaves the others' alone. The kinds are read when CMake configures: a file that
# starts or stops including AppState.h changes batch at the next configure.
# The code moc generates for the target's headers joins the last batch (of the kind that reaches
# AppState.h when one of those headers does) instead of compiling on its own: on its own it parses
# every header of the target again, which costs more than the generated code itself.
function(_bramblet_unity_groups target)
  get_target_property(_apart ${target} BRAMBLET_UNITY_STATE_APART)
  set(_split FALSE)
  if(_apart)
    set(_split TRUE)
    _bramblet_state_headers(_state_headers)
  endif()
  get_target_property(_sources ${target} SOURCES)
  get_target_property(_dir ${target} SOURCE_DIR)
  set(_plain "")
  set(_state "")
  set(_moc_kind plain)
  set(_apart_names "")
  foreach(_s IN LISTS _sources)
    get_filename_component(_abs ${_s} ABSOLUTE BASE_DIR ${_dir})
    if(_split AND _s MATCHES "\\.h$")
      get_filename_component(_name ${_s} NAME)
      if(_name IN_LIST _state_headers)
        file(STRINGS ${_abs} _moc_lines REGEX "^[ \t]*(Q_OBJECT|Q_GADGET|Q_NAMESPACE)")
        if(_moc_lines)
          set(_moc_kind state)
        endif()
      endif()
    endif()
    if(NOT _s MATCHES "\\.cpp$")
      continue()
    endif()
    get_source_file_property(_skip ${_s} SKIP_UNITY_BUILD_INCLUSION)
    if(_skip)
      continue()
    endif()
    get_source_file_property(_apart_name ${_s} BRAMBLET_UNITY_APART)
    if(_apart_name)
      list(APPEND _apart_names ${_apart_name})
      list(APPEND _apart_${_apart_name} ${_s})
      continue()
    endif()
    set(_reaches FALSE)
    if(_split)
      _bramblet_included_names(${_abs} _included)
      foreach(_i IN LISTS _included)
        if(_i IN_LIST _state_headers)
          set(_reaches TRUE)
          break()
        endif()
      endforeach()
    endif()
    if(_reaches)
      list(APPEND _state ${_s})
    else()
      list(APPEND _plain ${_s})
    endif()
  endforeach()
  # The moc code: the file AUTOMOC writes is compiled only through a source of ours that includes
  # it (single-configuration generators; a multi-configuration one names that file per configuration).
  get_target_property(_automoc ${target} AUTOMOC)
  get_property(_multi GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(_automoc AND NOT _multi)
    get_target_property(_autogen ${target} AUTOGEN_BUILD_DIR)
    if(NOT _autogen)
      get_target_property(_bin ${target} BINARY_DIR)
      set(_autogen ${_bin}/${target}_autogen)
    endif()
    get_target_property(_bin ${target} BINARY_DIR)
    set(_mocs ${_bin}/${target}_unity_mocs.cpp)
    file(CONFIGURE OUTPUT ${_mocs} CONTENT "// The moc code of ${target}'s headers, compiled in a batch.\n#include \"${_autogen}/mocs_compilation.cpp\"\n")
    set_source_files_properties(${_autogen}/mocs_compilation.cpp PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE ${_mocs})
    if(_moc_kind STREQUAL "state")
      list(APPEND _state ${_mocs})
    else()
      list(APPEND _plain ${_mocs})
    endif()
  endif()
  list(REMOVE_DUPLICATES _apart_names)
  set(_kinds plain state)
  foreach(_name IN LISTS _apart_names)
    list(APPEND _kinds apart_${_name})
  endforeach()
  foreach(_kind IN LISTS _kinds)
    list(LENGTH _${_kind} _count)
    if(_count EQUAL 0)
      continue()
    endif()
    # As few batches as hold the files, then the files spread evenly over them.
    math(EXPR _batches "(${_count} + ${BRAMBLET_UNITY_BATCH} - 1) / ${BRAMBLET_UNITY_BATCH}")
    set(_n 0)
    foreach(_s IN LISTS _${_kind})
      math(EXPR _batch "${_n} * ${_batches} / ${_count}")
      if(_split OR _kind MATCHES "^apart_")
        set(_group "${_kind}_${_batch}")
      else()
        set(_group "${_batch}")
      endif()
      set_source_files_properties(${_s} PROPERTIES UNITY_GROUP "${_group}")
      math(EXPR _n "${_n} + 1")
    endforeach()
  endforeach()
endfunction()

# The layer order of the areas under app/. An area uses only areas on a lower layer; areas on one
# layer never use each other. Write a new area in here before it is built. Areas marked "(to come)"
# have their place decided but no code yet: they take it when they are built, and their set() line
# is added then.
#   0 terminal             the terminal core, no Qt, uses nothing of ours
#   1 model                records, JSON, paths (Qt Core)
#     terminal_process     children on pseudo-terminals (no Qt; uses the terminal core)
#   2 processes telemetry  child processes; crash reports and analytics
#   3 config               storage, settings, keyring, git sync
#     worktrees            git worktrees: store, creation, removal, review, folder watcher
#   4 ui                   the UI kit, log views, diff lines, and the statistics tiles and ranked lists
#     agents               agent programs: harness definitions, launch settings, MCP set-up
#     drawer               the file drawer's store: open files, galleries, runs, file index
#     voice                dictation: history, corrections, key, capture, segmenter, transcription
#     metrics              usage, rollups, time accounting, profiler, statistics
#   5 terminal_view        the terminal widget (Qt Widgets over the terminal core)
#     state                the application state: AppState, load, resume, settings, workspaces
#     jobs                 jobs without views: run and item records, definitions, stores, inbox
#   6 layout               the split view, panes and floating panels of the main window
#     agent_terminals      agents' terminals: launch, placement, health, output, session ids
#     job_runner           the job engine: command lines, runs, job worktrees
#     browser              the built-in browser's engine: pages, their scripts, parking, sleep, rules
#     devices              Android devices: adb, the device list, emulators, actions, logs, crashes
#     tasks                task boards and quick add
#     voice_views          dictation's widgets: microphone, set-up sheets, model download, history, charts
#     focus_timer          the focus timer's store, widget and overlay
#   7 api                  the local HTTP API: server, token, router and routes over the state
#                          (it sits above job_runner, browser and devices; only the shell uses it)
#     agent_panes          the agent pane, its header, sheets and launcher
#     job_views            report views of the job pages: blocks, charts, tables, figures, layouts
#     palette              the command palette: items, catalogue, ranking, file search, view
#     browser_panes        the browser pane: header, page area, its placeholders and bars
#     browser_agent        the agents' browser tools: targeting, page agent, tool bodies
#     device_panes         the device pane: a device's screen, its header, menus and linked service
#     file_views           the drawer's views: tabs, file content and editor, runs
#     metrics_views        process manager, status-bar metrics, statistics page
#   8 settings             the settings window: sections, pages, key recorder, start at login
#     onboarding           the first run: welcome, tour, the new-pane chooser and the guide
#   9 shell                the program: entry, windows, menus, navigation, notifications, shortcuts
set(BRAMBLET_LAYER_terminal 0)
set(BRAMBLET_LAYER_model 1)
set(BRAMBLET_LAYER_terminal_process 1)
set(BRAMBLET_LAYER_processes 2)
set(BRAMBLET_LAYER_telemetry 2)
set(BRAMBLET_LAYER_config 3)
set(BRAMBLET_LAYER_worktrees 3)
set(BRAMBLET_LAYER_ui 4)
set(BRAMBLET_LAYER_agents 4)
set(BRAMBLET_LAYER_metrics 4)
set(BRAMBLET_LAYER_drawer 4)
set(BRAMBLET_LAYER_voice 4)
set(BRAMBLET_LAYER_terminal_view 5)
set(BRAMBLET_LAYER_state 5)
set(BRAMBLET_LAYER_jobs 5)
set(BRAMBLET_LAYER_api 7)
set(BRAMBLET_LAYER_layout 6)
set(BRAMBLET_LAYER_agent_terminals 6)
set(BRAMBLET_LAYER_job_runner 6)
set(BRAMBLET_LAYER_tasks 6)
set(BRAMBLET_LAYER_browser 6)
set(BRAMBLET_LAYER_devices 6)
set(BRAMBLET_LAYER_focus_timer 6)
set(BRAMBLET_LAYER_voice_views 6)
set(BRAMBLET_LAYER_agent_panes 7)
set(BRAMBLET_LAYER_job_views 7)
set(BRAMBLET_LAYER_metrics_views 7)
set(BRAMBLET_LAYER_palette 7)
set(BRAMBLET_LAYER_file_views 7)
set(BRAMBLET_LAYER_browser_panes 7)
set(BRAMBLET_LAYER_browser_agent 7)
set(BRAMBLET_LAYER_device_panes 7)
set(BRAMBLET_LAYER_settings 8)
set(BRAMBLET_LAYER_onboarding 8)
set(BRAMBLET_LAYER_shell 9)

# Every area has an include root of its own, holding only a link named after the area, so that
# "model/Workspace.h" is found exactly where bramblet_model is linked: an area (or test) that
# includes a header of an area it does not link fails to compile, header-only code included.
function(_bramblet_include_root name source_dir out)
  # The link sits at the source folder's path below app/ ("model", "terminal/core"), so an area
  # built from a subfolder exposes that subfolder only.
  file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR}/app ${source_dir})
  set(_root ${PROJECT_BINARY_DIR}/include/${name})
  get_filename_component(_parent ${_root}/${_rel} DIRECTORY)
  file(MAKE_DIRECTORY ${_parent})
  if(NOT IS_SYMLINK ${_root}/${_rel})
    file(CREATE_LINK ${source_dir} ${_root}/${_rel} SYMBOLIC)
  endif()
  set(${out} ${_root} PARENT_SCOPE)
endfunction()

# Fails configuring when a source of an area reaches another area's folder with a relative include
# ("../config/Settings.h"): that would slip past the include roots and so past the layer order.
function(_bramblet_check_relative_includes name source_dir sources)
  foreach(_s IN LISTS sources)
    if(NOT _s MATCHES "\\.(cpp|h)$")
      continue()
    endif()
    file(STRINGS ${_s} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"\\.\\./")
    get_filename_component(_dir ${_s} DIRECTORY)
    foreach(_line IN LISTS _lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" _included "${_line}")
      get_filename_component(_target ${_included} ABSOLUTE BASE_DIR ${_dir})
      string(FIND "${_target}/" "${source_dir}/" _at)
      if(NOT _at EQUAL 0)
        message(FATAL_ERROR "${_s} includes \"${_included}\" across areas: include it as "
                            "\"<area>/...\" and link the area (${name} may use only lower layers)")
      endif()
    endforeach()
  endforeach()
endfunction()

# bramblet_area_resources(<name> [<qt_add_resources arguments>...]): the area's compiled-in
# resources, in an OBJECT library of their own that links only Qt Core, so that rcc and the
# resources' compiles run as soon as the build starts instead of after the area's dependencies.
# The objects go straight to every program that links the area (like qt_add_resources on a static
# library), so a resource nothing names in Q_INIT_RESOURCE is still linked in. The area's .qrc
# files come here by themselves; the arguments add a resource as qt_add_resources(<target> ...)
# does.
function(bramblet_area_resources name)
  set(_target bramblet_${name}_resources)
  if(NOT TARGET ${_target})
    add_library(${_target} OBJECT)
    set_target_properties(${_target} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC ON)
    target_link_libraries(${_target} PRIVATE Qt6::Core)
    target_link_libraries(bramblet_${name} INTERFACE $<TARGET_OBJECTS:${_target}>)
  endif()
  if(ARGN)
    qt_add_resources(${_target} ${ARGN})
  endif()
endfunction()

# bramblet_area(<name> [NO_QT] [LIBS <deps...>] [PRIVATE_LIBS <deps...>] [SOURCE_DIR <dir>])
# One static library bramblet_<name> from every .cpp/.h below the area's folder. LIBS are the
# dependencies its headers expose to users; PRIVATE_LIBS those only its .cpp files use.
function(bramblet_area name)
  cmake_parse_arguments(A "NO_QT" "SOURCE_DIR" "LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT A_SOURCE_DIR)
    set(A_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT DEFINED BRAMBLET_LAYER_${name})
    message(FATAL_ERROR "The area ${name} has no place in the layer order (cmake/BrambletBuild.cmake)")
  endif()
  foreach(_lib IN LISTS A_LIBS A_PRIVATE_LIBS)
    if(NOT _lib MATCHES "^bramblet_(.+)$")
      continue()
    endif()
    set(_used ${CMAKE_MATCH_1})
    if(NOT BRAMBLET_LAYER_${_used} LESS BRAMBLET_LAYER_${name})
      message(FATAL_ERROR "The area ${name} (layer ${BRAMBLET_LAYER_${name}}) may not use ${_lib} "
                          "(layer ${BRAMBLET_LAYER_${_used}}): areas use only lower layers")
    endif()
  endforeach()
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${A_SOURCE_DIR}/*.cpp ${A_SOURCE_DIR}/*.h)
  file(GLOB_RECURSE _qrcs CONFIGURE_DEPENDS ${A_SOURCE_DIR}/*.qrc)
  set(_has_cpp FALSE)
  foreach(_s IN LISTS _srcs)
    if(_s MATCHES "\\.cpp$")
      set(_has_cpp TRUE)
    endif()
  endforeach()
  if(NOT _has_cpp)
    # An area without code yet still links, so its dependants build.
    set(_stub ${CMAKE_CURRENT_BINARY_DIR}/bramblet_${name}_empty.cpp)
    file(WRITE ${_stub} "// empty area\n")
    list(APPEND _srcs ${_stub})
  endif()
  _bramblet_check_relative_includes(${name} ${A_SOURCE_DIR} "${_srcs}")
  add_library(bramblet_${name} STATIC ${_srcs})
  _bramblet_include_root(${name} ${A_SOURCE_DIR} _root)
  target_include_directories(bramblet_${name} PUBLIC ${_root})
  target_link_libraries(bramblet_${name} PUBLIC ${A_LIBS} PRIVATE ${A_PRIVATE_LIBS} bramblet_warnings)
  if(A_NO_QT)
    set_target_properties(bramblet_${name} PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
  else()
    target_link_libraries(bramblet_${name} PUBLIC Qt6::Core)
    set_property(GLOBAL APPEND PROPERTY BRAMBLET_PCH_AREAS bramblet_${name})
  endif()
  if(_qrcs)
    bramblet_area_resources(${name})
    target_sources(bramblet_${name}_resources PRIVATE ${_qrcs})
  endif()
  bramblet_unity(bramblet_${name})
endfunction()

# The test programs' own files compile at -Og in the optimised builds: the code under test is the
# areas' libraries, at the program's -O2, and a batch of test files costs 40% less CPU at -Og (a
# batch of tests/state: 87 CPU-seconds at -O2, 51 at -Og) while keeping the warnings that need the
# optimiser's flow analysis.
function(bramblet_test_optimisation target)
  target_compile_options(${target} PRIVATE $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<NOT:$<CONFIG:Debug>>>:-Og>)
endfunction()

# bramblet_test(<area> [LIBS <deps...>] [SECRET_SERVICE] [PROPERTIES <test properties...>]
#               [SPLIT_SUITES <suite patterns...>])
# One test program test_<area> from every .cpp in the current folder, run by CTest. The suites
# SPLIT_SUITES matches (regular expressions) get one ctest entry per test.
function(bramblet_test area)
  cmake_parse_arguments(T "SECRET_SERVICE" "" "LIBS;PROPERTIES;SPLIT_SUITES" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_executable(test_${area} ${_srcs} ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
  target_link_libraries(test_${area} PRIVATE bramblet_test_support ${T_LIBS} bramblet_warnings)
  bramblet_reuse_pch(test_${area} bramblet_pch_tests)
  bramblet_test_optimisation(test_${area})
  # Test files give their file-local helpers names no other file of the area uses (docs/STYLE.md),
  # so test programs compile in batches like the areas.
  if(BRAMBLET_UNITY_TESTS)
    bramblet_unity(test_${area})
  endif()
  set(_props ENVIRONMENT "BRAMBLET_TEST_RUN=1" ${T_PROPERTIES})
  if(T_SECRET_SERVICE)
    target_compile_definitions(test_${area} PRIVATE BRAMBLET_TEST_NEEDS_SECRET_SERVICE=1)
  endif()
  # One ctest entry per suite, named <area>/<Suite>: the suite's tests run in one process (with one
  # keyring and bus where the program needs them), which costs a fraction of a process per test, and
  # GoogleTest names every failing test in the entry's output. The tests are listed just before ctest
  # runs them, again whenever the program was rebuilt.
  set(_base ${CMAKE_CURRENT_BINARY_DIR}/test_${area}_suites)
  set(_split "")
  foreach(_pattern IN LISTS T_SPLIT_SUITES)
    string(APPEND _split " [==[${_pattern}]==]")
  endforeach()
  string(CONCAT _include
    "if(EXISTS [==[$<TARGET_FILE:test_${area}>]==])\n"
    "  if(NOT EXISTS [==[${_base}.cmake]==] OR\n"
    "     NOT [==[${_base}.cmake]==] IS_NEWER_THAN [==[$<TARGET_FILE:test_${area}>]==] OR\n"
    "     NOT [==[${_base}.cmake]==] IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\" OR\n"
    "     NOT [==[${_base}.cmake]==] IS_NEWER_THAN [==[${PROJECT_SOURCE_DIR}/cmake/BrambletTestSuites.cmake]==])\n"
    "    include([==[${PROJECT_SOURCE_DIR}/cmake/BrambletTestSuites.cmake]==])\n"
    "    bramblet_write_suite_tests(EXECUTABLE [==[$<TARGET_FILE:test_${area}>]==]\n"
    "      PREFIX [==[${area}/]==] OUT [==[${_base}.cmake]==]\n"
    "      WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]\n"
    "      PROPERTIES [==[${_props}]==] SPLIT${_split})\n"
    "  endif()\n"
    "  include([==[${_base}.cmake]==])\n"
    "else()\n"
    "  add_test(test_${area}_NOT_BUILT test_${area}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT ${_base}_include.cmake CONTENT "${_include}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_base}_include.cmake)
endfunction()

# bramblet_bench(<name> [LIBS <deps...>]) builds bench/<name>.cpp into bench_<name>.
function(bramblet_bench name)
  cmake_parse_arguments(B "" "" "LIBS" ${ARGN})
  add_executable(bench_${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  target_link_libraries(bench_${name} PRIVATE benchmark::benchmark ${B_LIBS} bramblet_warnings)
endfunction()

# bramblet_fuzzer(<name> [LIBS <deps...>] [SOURCES <files...>] [INCLUDES <folders...>]) builds
# tests/fuzz/<name>.cpp as a libFuzzer target. SOURCES compiles a few files of an area straight
# in, for a parser whose area would otherwise bring half the program along.
function(bramblet_fuzzer name)
  cmake_parse_arguments(F "" "" "LIBS;SOURCES;INCLUDES" ${ARGN})
  if(NOT BRAMBLET_FUZZ)
    return()
  endif()
  add_executable(fuzz_${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp ${F_SOURCES})
  target_include_directories(fuzz_${name} PRIVATE ${F_INCLUDES})
  target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS} bramblet_warnings)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
endfunction()
