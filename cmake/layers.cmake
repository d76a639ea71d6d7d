include_guard(GLOBAL)
# korv_layer(TARGET NAME): TARGET's headers are included as "NAME/file.h".
# Each layer gets an include root of its own in the build folder that holds
# one entry, NAME -> the layer's source folder; the root is TARGET's public
# include folder. A target therefore reaches a layer's headers only by
# linking that layer, and the headers stay where their sources are. A new
# layer joins with one call in its CMakeLists.txt.
function(korv_layer target name)
  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${name} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
  set_property(GLOBAL APPEND PROPERTY KORV_LAYERS "${name}=${CMAKE_CURRENT_SOURCE_DIR}")
endfunction()

# Every target built from the folder `dir` and below, into `out`.
function(korv_targets_under dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    korv_targets_under(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# korv_write_layer_map(FILE): the layers (name and folder) and, for every
# target of the build, its folder and what it links, as JSON. The layer
# check (tests/layers/check.py) takes what a target may reach from here, so
# the allowed map is the build's own link graph, never a copy kept by hand.
function(korv_write_layer_map file)
  get_property(layers GLOBAL PROPERTY KORV_LAYERS)
  set(json "{\n  \"layers\": {")
  set(sep "")
  foreach(layer ${layers})
    string(REGEX MATCH "^([^=]*)=(.*)$" _ "${layer}")
    string(APPEND json "${sep}\n    \"${CMAKE_MATCH_1}\": \"${CMAKE_MATCH_2}\"")
    set(sep ",")
  endforeach()
  string(APPEND json "\n  },\n  \"targets\": {")
  korv_targets_under(${CMAKE_SOURCE_DIR} targets)
  set(sep "")
  foreach(target ${targets})
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(links ${target} LINK_LIBRARIES)
    set(names "")
    if(links)
      foreach(link ${links})
        if(TARGET ${link})
          list(APPEND names "\"${link}\"")
        endif()
      endforeach()
    endif()
    list(JOIN names ", " names)
    string(APPEND json "${sep}\n    \"${target}\": {\"dir\": \"${dir}\", \"links\": [${names}]}")
    set(sep ",")
  endforeach()
  string(APPEND json "\n  }\n}\n")
  file(WRITE ${file} "${json}")
endfunction()
