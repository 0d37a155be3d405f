# Shared part of the cross toolchains: Debian's cross compilers for KEZ_TRIPLE and
# their target libraries, with tests run under qemu user-mode emulation (KEZ_QEMU).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${KEZ_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KEZ_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${KEZ_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KEZ_QEMU} -L /usr/${KEZ_TRIPLE})
