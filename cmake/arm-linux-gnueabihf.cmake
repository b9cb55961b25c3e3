# Cross build for the device's class of processor (32-bit ARM, hard float),
# with Debian's g++-arm-linux-gnueabihf. Test programs run through
# qemu-user: binfmt is not relied on, ctest prefixes every test with the
# emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(OMCGI_ARM_TRIPLE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER   ${OMCGI_ARM_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${OMCGI_ARM_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${OMCGI_ARM_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -L: where the emulator finds the target's dynamic loader and libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR "qemu-arm-static;-L;/usr/${OMCGI_ARM_TRIPLE}")

# Everything is built by this one compiler, so GCC 7.1's note about a changed
# argument-passing ABI for std::vector iterators concerns no code here.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
