# Debian armhf (32-bit Raspberry Pi OS on ARMv7 and later, hard float), with
# Debian's cross toolchain: cmake --toolchain packaging/cross/armhf.cmake ...
set(DEBIAN_ARCHITECTURE armhf)
set(CROSS_TRIPLET arm-linux-gnueabihf)
set(CROSS_PROCESSOR arm)
set(CROSS_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
