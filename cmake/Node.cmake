# The Node and npm that the page's tools run on: those of build/node when set-up put them there (the
# machine's Node was older than the tools need, scripts/install-deps.sh), else the machine's own.
# Whatever runs npm or a tool started by it puts VELKORA_NODE_BIN first on PATH, since npm and the
# tools find node through PATH.
set(velkora_project_node "${PROJECT_SOURCE_DIR}/build/node/bin")
# A build folder configured before set-up made build/node looks again.
if(EXISTS "${velkora_project_node}/node" AND NOT VELKORA_NODE STREQUAL "${velkora_project_node}/node")
  unset(VELKORA_NODE CACHE)
  unset(VELKORA_NPM CACHE)
endif()
find_program(VELKORA_NODE node HINTS "${velkora_project_node}" REQUIRED)
find_program(VELKORA_NPM npm HINTS "${velkora_project_node}" REQUIRED)
get_filename_component(VELKORA_NODE_BIN "${VELKORA_NODE}" DIRECTORY)
