# z47_snapshots renders the editor headless into PNG files (build/snapshots by default).
add_executable(z47_snapshots
    "${CMAKE_SOURCE_DIR}/tools/snapshots/SnapshotMain.cpp"
    "${CMAKE_SOURCE_DIR}/tests/support/TestEnvironment.cpp")
target_include_directories(z47_snapshots PRIVATE "${CMAKE_SOURCE_DIR}/tests")
target_link_libraries(z47_snapshots PRIVATE z47_shared_usage)
target_compile_definitions(z47_snapshots PRIVATE Z47_SNAPSHOT_DIR="${CMAKE_BINARY_DIR}/snapshots")

