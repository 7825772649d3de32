# One build target per layer of the code (docs/engine.md, "Layers").
#
# lumiwen_layer(<name> DIR <folder under src> USES <layers or packages...> [EXCLUDE <files...>])
# makes the object library lumiwen_<name> from the .cpp files of src/<folder>.
# Its include root is build/include/<name>, which holds only src/<folder>
# under its own path (build/include/physics/platform/physics -> src/platform/physics),
# so "platform/physics/Physics2D.h" resolves for this layer and the layers that
# link it, and for no other. A layer links only what it names in USES (and, through
# them, what those use): an include of a layer that is not below it fails to compile.
set_property(GLOBAL PROPERTY LUMIWEN_LAYERS "")

function(lumiwen_layer name)
  cmake_parse_arguments(L "" "DIR" "USES;EXCLUDE" ${ARGN})
  set(target lumiwen_${name})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${L_DIR}/*.cpp)
  foreach(x IN LISTS L_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/src/${L_DIR}/${x})
  endforeach()
  if(NOT sources)
    message(FATAL_ERROR "layer ${name}: no sources in src/${L_DIR}")
  endif()

  set(root ${CMAKE_BINARY_DIR}/include/${name})
  get_filename_component(parent ${root}/${L_DIR} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${L_DIR} ${root}/${L_DIR} SYMBOLIC)

  set_property(GLOBAL APPEND PROPERTY LUMIWEN_LAYER_SOURCES ${sources})
  foreach(x IN LISTS L_EXCLUDE)
    set_property(GLOBAL APPEND PROPERTY LUMIWEN_LAYER_SOURCES ${CMAKE_SOURCE_DIR}/src/${L_DIR}/${x})
  endforeach()
  add_library(${target} OBJECT ${sources})
  target_include_directories(${target} PUBLIC ${root})
  foreach(use IN LISTS L_USES)
    if(TARGET lumiwen_${use})
      target_link_libraries(${target} PUBLIC lumiwen_${use})
    else()
      target_link_libraries(${target} PUBLIC ${use})
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY LUMIWEN_LAYERS ${target})
endfunction()

# Stops the configure when a source under src/ belongs to no layer (a new
# folder needs its own lumiwen_layer line), so that nothing is left unbuilt.
function(lumiwen_check_every_source_has_a_layer)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp)
  get_property(covered GLOBAL PROPERTY LUMIWEN_LAYER_SOURCES)
  list(REMOVE_ITEM all ${covered})
  if(all)
    list(JOIN all "\n  " orphans)
    message(FATAL_ERROR "these sources belong to no layer; add a lumiwen_layer line for their folder "
                        "(docs/engine.md, \"Layers\"):\n  ${orphans}")
  endif()
endfunction()

# Links every layer's objects into <target> (an INTERFACE library or a program).
function(lumiwen_link_all_layers target)
  get_property(layers GLOBAL PROPERTY LUMIWEN_LAYERS)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    # Objects reached through an interface library are not linked by CMake:
    # hand them over as sources of each consumer.
    target_link_libraries(${target} INTERFACE ${layers})
    foreach(layer IN LISTS layers)
      target_sources(${target} INTERFACE $<TARGET_OBJECTS:${layer}>)
    endforeach()
  else()
    target_link_libraries(${target} PRIVATE ${layers})
  endif()
endfunction()

# A CTest test that proves what a layer may include: a one-line source in the
# context of lumiwen_<layer> that includes <header> must compile (SEES) or must
# fail because the header is not found (BLIND). The probe targets are not part
# of the normal build; the test builds its own.
function(lumiwen_layer_probe layer expect header)
  string(MAKE_C_IDENTIFIER "${layer}_${expect}_${header}" name)
  set(src ${CMAKE_BINARY_DIR}/layer_probes/${name}.cpp)
  file(CONFIGURE OUTPUT ${src} CONTENT "#include \"${header}\"\n")
  add_library(layer_probe_${name} OBJECT EXCLUDE_FROM_ALL ${src})
  target_link_libraries(layer_probe_${name} PRIVATE lumiwen_${layer})
  set(test "layers.${layer}.${expect}.${header}")
  add_test(NAME ${test} COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target layer_probe_${name})
  # One build at a time in the build tree.
  set_tests_properties(${test} PROPERTIES RESOURCE_LOCK lumiwen_build_tree LABELS layers)
  if(expect STREQUAL "BLIND")
    string(REPLACE "." "\\." pattern "${header}")
    # gcc: "<header>: No such file or directory"; clang: "'<header>' file not found".
    set_tests_properties(${test} PROPERTIES
      PASS_REGULAR_EXPRESSION "${pattern}(: No such file or directory|' file not found)")
  elseif(NOT expect STREQUAL "SEES")
    message(FATAL_ERROR "lumiwen_layer_probe: expect SEES or BLIND, not ${expect}")
  endif()
endfunction()
