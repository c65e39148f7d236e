# Cross-building with Debian's cross toolchain and multiarch libraries, for
# the architecture that the including file (arm64.cmake, armhf.cmake) names:
#   DEBIAN_ARCHITECTURE  Debian's name of it (the packages' Architecture)
#   CROSS_TRIPLET        its GNU triplet: the compilers' prefix and the
#                        multiarch folder of its libraries
#   CROSS_PROCESSOR      CMAKE_SYSTEM_PROCESSOR
#   CROSS_QEMU           the qemu-user program that runs its programs here
# scripts/setup-deps cross ARCH installs the toolchain, the libraries and qemu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${CROSS_PROCESSOR})
set(CMAKE_C_COMPILER ${CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${CROSS_TRIPLET})
set(DEBIAN_ARCHITECTURE ${DEBIAN_ARCHITECTURE} CACHE STRING "Debian architecture of the packages")

# The target's libraries and CMake packages are in its multiarch folders
# (/usr/lib/${CROSS_TRIPLET}), where CMake looks first for this
# CMAKE_LIBRARY_ARCHITECTURE and the cross compilers look by themselves;
# headers are shared; programs (gzip, rsvg-convert, python3) are this
# machine's.

# pkg-config reads only the target's .pc files (and the architecture-free
# ones); CROSS_PKG_CONFIG_PATH adds folders of one's own before them.
# (try_compile() reads this file again without the cache, in the same
# process and its environment, hence no emptying.)
set(CROSS_PKG_CONFIG_PATH "" CACHE STRING "Further pkg-config folders for the target, first")
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
if(CROSS_PKG_CONFIG_PATH)
  set(ENV{PKG_CONFIG_PATH} "${CROSS_PKG_CONFIG_PATH}")
endif()

# wxWidgets' own wx-config of the target.
set(wxWidgets_CONFIG_EXECUTABLE /usr/lib/${CROSS_TRIPLET}/wx/config/gtk3-unicode-3.2
    CACHE FILEPATH "wx-config of the target's wxWidgets")

# The target's programs (the tests, GoogleTest's discovery of them) run
# under qemu-user, called directly: the C library and the libraries of the
# target are found under / (multiarch), and no binfmt_misc is needed.
# CROSS_LIBRARY_PATH names folders of target libraries outside the multiarch
# ones (umockdev's preload library, which cannot be installed for two
# architectures), given to the target programs alone as LD_LIBRARY_PATH.
set(CROSS_LIBRARY_PATH "" CACHE STRING "Further folders of target libraries, for programs under qemu")
find_program(CROSS_QEMU_PROGRAM ${CROSS_QEMU} PATHS /usr/bin NO_CACHE)
if(CROSS_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR env QEMU_LD_PREFIX=/ ${CROSS_QEMU_PROGRAM})
  if(CROSS_LIBRARY_PATH)
    list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -E LD_LIBRARY_PATH=${CROSS_LIBRARY_PATH})
  endif()
endif()
