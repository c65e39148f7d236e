# Debian arm64 (64-bit Raspberry Pi OS and most board computers), with
# Debian's cross toolchain: cmake --toolchain packaging/cross/arm64.cmake ...
set(DEBIAN_ARCHITECTURE arm64)
set(CROSS_TRIPLET aarch64-linux-gnu)
set(CROSS_PROCESSOR aarch64)
set(CROSS_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
