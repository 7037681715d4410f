# The raster layer's sources, one list for every build that compiles them:
# the program's library here and the fuzz target's own copy in fuzz/, which
# a separate configure builds with other flags.
set(VORLIX_GRAPHICS_DIR ${CMAKE_CURRENT_LIST_DIR})
set(VORLIX_GRAPHICS_SOURCES
  ${VORLIX_GRAPHICS_DIR}/Types.cpp
  ${VORLIX_GRAPHICS_DIR}/SysUtils.cpp
  ${VORLIX_GRAPHICS_DIR}/PixelFormat.cpp
  ${VORLIX_GRAPHICS_DIR}/Raster.cpp
  ${VORLIX_GRAPHICS_DIR}/PixelMemory.cpp
  ${VORLIX_GRAPHICS_DIR}/Bgr24Rows.cpp
  ${VORLIX_GRAPHICS_DIR}/Bmp.cpp
  ${VORLIX_GRAPHICS_DIR}/FileIO.cpp
  ${VORLIX_GRAPHICS_DIR}/Graphics.cpp
)
