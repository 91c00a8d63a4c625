# The layers of the system, lowest first. Every library names its layer with
# kvq_layer(); kvq_check_layers() (run once every target exists) fails the
# configuration when a library links a library of a higher layer, or when a
# library of ours names no layer. Each library publishes
# only its own include/ folder, so a source can include only what its target
# links: the link graph checked here is the include graph.
set(KVQ_LAYERS
  platform     # operating-system stand-ins (kvq_platform, kvq_platform_service, the module
               # path library and its layout, the method console); test and fuzz support
  common       # codecs, whole-file I/O and result codes
  devicelink   # packets, carriers, the device session, payload codecs
  parts        # local utilities, document finder, replay, Word-to-PDF, WebSocket server,
               # terminal simulator (its scene and its command line)
  operations   # terminal operations
  devicelib    # KVQDll
  adapters     # the control KVQ, the control host, typed host arguments, kvq-testcon's
               # binding, the service's binding of KVQDll, the service context
  dispatcher   # the service's command dispatcher
  service      # the service host
)

function(kvq_layer target layer)
  list(FIND KVQ_LAYERS ${layer} rank)
  if(rank EQUAL -1)
    message(FATAL_ERROR "${target}: unknown layer ${layer}")
  endif()
  set_property(TARGET ${target} PROPERTY KVQ_LAYER ${layer})
  set_property(TARGET ${target} PROPERTY KVQ_LAYER_RANK ${rank})
  set_property(GLOBAL APPEND PROPERTY KVQ_LAYERED_TARGETS ${target})
endfunction()

function(_kvq_collect_targets dir out)
  get_property(here DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _kvq_collect_targets(${sub} below)
    list(APPEND here ${below})
  endforeach()
  set(${out} ${here} PARENT_SCOPE)
endfunction()

function(kvq_check_layers)
  _kvq_collect_targets(${PROJECT_SOURCE_DIR} all)
  set(problems "")
  foreach(t ${all})
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "LIBRARY$")
      continue()  # programs, tests and benchmarks sit on top
    endif()
    get_target_property(rank ${t} KVQ_LAYER_RANK)
    if(NOT rank AND NOT rank EQUAL 0)
      if(t MATCHES "^(kvq_|KVQ)")
        string(APPEND problems "\n  ${t} names no layer")
      endif()
      continue()
    endif()
    get_target_property(layer ${t} KVQ_LAYER)
    set(deps "")
    foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(d ${t} ${prop})
      if(d)
        list(APPEND deps ${d})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES deps)
    foreach(d ${deps})
      if(NOT TARGET ${d})
        continue()
      endif()
      get_target_property(drank ${d} KVQ_LAYER_RANK)
      if(NOT drank AND NOT drank EQUAL 0)
        continue()  # a package
      endif()
      if(drank GREATER rank)
        get_target_property(dlayer ${d} KVQ_LAYER)
        string(APPEND problems "\n  ${t} (${layer}) links ${d} (${dlayer})")
      endif()
    endforeach()
  endforeach()
  if(problems)
    message(FATAL_ERROR "Layering broken (a library may link only its own layer and lower ones):${problems}")
  endif()
endfunction()
