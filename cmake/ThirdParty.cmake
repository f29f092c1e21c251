# Header-only libraries are reached through folders of their own, so that no host header
# from /usr/include leaks into the Windows build.
set(VELKORA_THIRD_PARTY_INCLUDE "${CMAKE_BINARY_DIR}/third_party/include")
file(MAKE_DIRECTORY "${VELKORA_THIRD_PARTY_INCLUDE}")
find_path(VELKORA_NLOHMANN_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(CREATE_LINK "${VELKORA_NLOHMANN_DIR}/nlohmann" "${VELKORA_THIRD_PARTY_INCLUDE}/nlohmann" SYMBOLIC)

add_library(velkora_json INTERFACE)
target_include_directories(velkora_json SYSTEM INTERFACE "${VELKORA_THIRD_PARTY_INCLUDE}")
target_compile_definitions(velkora_json INTERFACE JSON_USE_IMPLICIT_CONVERSIONS=0)

find_package(Threads REQUIRED)
